// The design of the book's chapters in the export window: a theme (or the plain choices),
// the book's tweaks to it, scene-break ornaments including the user's own, per-chapter
// themes, and themes kept for other books in the user's theme library.
import { useState } from "react";
import { KEYS } from "../../stores/prefs";
import { newUuid } from "../../shared/ids";
import { readJson, writeJson } from "../../shared/storage";
import { HEADING_STYLES, type BookMatter, type HeadingStyleId } from "../../document/bookMatter";
import { STANDARD_PAGE_FONTS } from "../../document/page/fonts";
import { TypefaceOptions } from "../../shared/TypefaceOptions";
import { DROP_CAP_NUDGE_MAX, ORNAMENTS, THEMES, bookLook, customSceneBreaks, customThemes, readTheme, themeFromLook, themeKind, themeTweaks, themesOf, type BookTheme, type ThemeKind, type ThemeTweaks } from "./themes";
import { artSvg, chapterArtOf } from "./chapterArt";

const KIND_LABELS: [ThemeKind, string][] = [
  ["plain", "Plain"],
  ["flourished", "Flourished"],
  ["illustrated", "Illustrated"],
];
const ILLUSTRATED = THEMES.filter((t) => themeKind(t) === "illustrated");

/** An illustrated theme's picture, small, for its button. */
function ArtThumb({ theme }: { theme: BookTheme }) {
  const art = chapterArtOf(theme.art);
  return art ? <span className="ex-theme-art" aria-hidden="true" dangerouslySetInnerHTML={{ __html: artSvg(art, theme.accent, { width: "72", height: "36" }, true) }} /> : null;
}

export const readThemeLibrary = (): BookTheme[] => readJson(KEYS.themeLibrary, [] as BookTheme[], (v) => (Array.isArray(v) ? v.map(readTheme).filter((t): t is BookTheme => !!t) : undefined));

interface Props {
  matter: BookMatter;
  /** Themes apply: the advanced export, or a book with a page of its own. */
  themed: boolean;
  /** Per-chapter themes are offered (the advanced export). */
  chapters: { id: string; title: string }[] | null;
  onChange: (next: BookMatter) => void;
}

export function DesignSection({ matter, themed, chapters, onChange }: Props) {
  const adv = matter.advanced as Record<string, unknown>;
  const look = bookLook(matter, themed);
  const themeId = themed && look.themeId ? look.themeId : "";
  const theme = themeId ? themesOf(adv).find((t) => t.id === themeId) : undefined;
  const [ownBreak, setOwnBreak] = useState("");
  const [themeName, setThemeName] = useState("");
  const [library, setLibrary] = useState(readThemeLibrary);

  const setAdv = (patch: Record<string, unknown>) => onChange({ ...matter, advanced: { ...matter.advanced, ...patch } });
  // With a theme, changes are the book's tweaks to it; without, they are the plain choices.
  const setLook = (patch: ThemeTweaks) => {
    if (theme) {
      setAdv({ themeTweaks: { ...themeTweaks(adv), ...patch } });
      return;
    }
    const next: BookMatter = { ...matter, advanced: { ...matter.advanced } };
    if (patch.headingStyle) next.headingStyle = patch.headingStyle;
    if (patch.dropCap !== undefined) next.dropCap = patch.dropCap;
    if (patch.dropCapStyle) next.advanced.dropCapStyle = patch.dropCapStyle;
    if (patch.sceneBreakId !== undefined) next.advanced.sceneBreakId = patch.sceneBreakId;
    if (patch.accent !== undefined) next.advanced.dropCapColor = patch.accent;
    onChange(next);
  };
  const chooseTheme = (id: string) => {
    const fromLibrary = library.find((t) => t.id === id && !themesOf(adv).some((x) => x.id === id));
    setAdv({ themeId: id, themeTweaks: {}, ...(fromLibrary ? { customThemes: [...customThemes(adv), fromLibrary] } : {}) });
  };
  const addOwnBreak = () => {
    const text = ownBreak.trim();
    if (!text) return;
    const id = "own-" + newUuid().slice(0, 8);
    const breaks = [...customSceneBreaks(adv), { id, text }];
    setOwnBreak("");
    if (theme) onChange({ ...matter, advanced: { ...matter.advanced, customSceneBreaks: breaks, themeTweaks: { ...themeTweaks(adv), sceneBreakId: id } } });
    else onChange({ ...matter, advanced: { ...matter.advanced, customSceneBreaks: breaks, sceneBreakId: id } });
  };
  const keepTheme = () => {
    const label = themeName.trim();
    if (!label) return;
    // A scene break typed as free text becomes one of the book's own, so the theme can name it.
    const typed = look.ornament.id === "text" ? { id: "own-" + newUuid().slice(0, 8), text: look.ornament.text } : null;
    const own = themeFromLook("user-" + newUuid().slice(0, 8), label, typed ? { ...look, ornament: { ...look.ornament, id: typed.id } } : look);
    setThemeName("");
    setAdv({ customThemes: [...customThemes(adv), own], themeId: own.id, themeTweaks: {}, ...(typed ? { customSceneBreaks: [...customSceneBreaks(adv), typed] } : {}) });
    const next = [...library.filter((t) => t.id !== own.id), own];
    writeJson(KEYS.themeLibrary, next);
    setLibrary(next);
  };
  const chapterThemes = (typeof adv.chapterThemes === "object" && adv.chapterThemes && !Array.isArray(adv.chapterThemes) ? adv.chapterThemes : {}) as Record<string, string>;
  const allThemes = themesOf(adv);
  const libraryOnly = library.filter((t) => !allThemes.some((x) => x.id === t.id));
  const breaks = [...ORNAMENTS, ...customSceneBreaks(adv).map((c) => ({ id: c.id, label: `“${c.text}”` }))];

  return (
    <section className="ex-section" data-testid="export-design" data-tour-id="export-style">
      <h3>Chapters</h3>
      {themed ? (
        <label className="ex-field" data-tour-id="adv-themes">
          <span>Theme</span>
          <select value={themeId} data-testid="export-theme" onChange={(e) => (e.target.value ? chooseTheme(e.target.value) : setAdv({ themeId: "" }))}>
            <option value="">None: the choices below</option>
            {KIND_LABELS.map(([kind, label]) => (
              <optgroup key={kind} label={label}>
                {THEMES.filter((t) => themeKind(t) === kind).map((t) => (
                  <option key={t.id} value={t.id} title={t.hint}>
                    {t.label}
                  </option>
                ))}
              </optgroup>
            ))}
            {customThemes(adv).length ? (
              <optgroup label="This book's own">
                {customThemes(adv).map((t) => (
                  <option key={t.id} value={t.id} title={t.hint}>
                    {t.label}
                  </option>
                ))}
              </optgroup>
            ) : null}
            {libraryOnly.length ? (
              <optgroup label="My themes">
                {libraryOnly.map((t) => (
                  <option key={t.id} value={t.id}>
                    {t.label}
                  </option>
                ))}
              </optgroup>
            ) : null}
          </select>
          {theme?.hint ? <small className="muted">{theme.hint}</small> : null}
        </label>
      ) : null}
      {themed ? (
        <div className="ex-theme-gallery" role="group" aria-label="Illustrated themes" data-testid="export-theme-gallery" data-tour-id="export-theme-gallery">
          {ILLUSTRATED.map((t) => (
            <button key={t.id} type="button" className="ex-theme-pick" aria-pressed={themeId === t.id} title={t.hint} data-testid="export-theme-pick" data-theme={t.id} data-tour-id={`theme-${t.id}`} onClick={() => chooseTheme(t.id)}>
              <ArtThumb theme={t} />
              <span>{t.label}</span>
            </button>
          ))}
        </div>
      ) : null}
      <label className="ex-field">
        <span>Chapter headings</span>
        <select value={look.headingStyle} data-testid="export-heading-style" onChange={(e) => setLook({ headingStyle: e.target.value as HeadingStyleId })}>
          {HEADING_STYLES.map((h) => (
            <option key={h.id} value={h.id} title={h.hint}>
              {h.label}
            </option>
          ))}
        </select>
      </label>
      <label className="ex-check">
        <input type="checkbox" checked={look.dropCap} data-testid="export-drop-cap" onChange={(e) => setLook({ dropCap: e.target.checked })} /> Drop cap on each chapter's first letter
      </label>
      {look.dropCap ? (
        <label className="ex-field">
          <span>Drop cap</span>
          <select value={look.dropCapStyle} data-testid="export-drop-cap-style" onChange={(e) => setLook({ dropCapStyle: e.target.value === "raised" ? "raised" : "drop" })}>
            <option value="drop">Sunk three lines into the paragraph</option>
            <option value="raised">Raised on the first line</option>
          </select>
        </label>
      ) : null}
      {look.dropCap ? (
        <div className="ex-row">
          <label className="ex-field">
            <span>Drop cap typeface</span>
            <select value={look.dropCapFont} data-testid="export-drop-cap-font" onChange={(e) => setAdv({ dropCapFontId: e.target.value })}>
              <option value="">The text's typeface</option>
              {STANDARD_PAGE_FONTS.map((f) => (
                <option key={f.id} value={f.id}>
                  {f.label}
                </option>
              ))}
              <TypefaceOptions decorative />
            </select>
          </label>
          {look.dropCapStyle === "drop" ? (
            <label className="ex-field">
              <span>Nudge down (pt)</span>
              <input
                type="number"
                min={-DROP_CAP_NUDGE_MAX}
                max={DROP_CAP_NUDGE_MAX}
                step={0.5}
                value={look.dropCapNudge}
                data-testid="export-drop-cap-nudge"
                title="Moves the initial down, or up with a minus sign"
                onChange={(e) => Number.isFinite(e.target.valueAsNumber) && setAdv({ dropCapNudge: Math.max(-DROP_CAP_NUDGE_MAX, Math.min(DROP_CAP_NUDGE_MAX, e.target.valueAsNumber)) })}
              />
            </label>
          ) : null}
        </div>
      ) : null}
      <label className="ex-check">
        <input type="checkbox" checked={matter.runningHead} data-testid="export-running-head" onChange={(e) => onChange({ ...matter, runningHead: e.target.checked })} /> Running heads and page numbers
      </label>
      <label className="ex-field" data-tour-id="adv-scenebreaks">
        <span>Scene break</span>
        <select value={look.ornament.id} data-testid="export-scene-break" onChange={(e) => setLook({ sceneBreakId: e.target.value })}>
          {look.ornament.id === "text" ? <option value="text">“{look.ornament.text}”</option> : null}
          {breaks.map((o) => (
            <option key={o.id} value={o.id}>
              {o.label}
            </option>
          ))}
        </select>
      </label>
      <div className="ex-row">
        <input value={ownBreak} placeholder="A scene break of your own, such as ~ o ~" aria-label="Your own scene break" data-testid="export-own-break" onChange={(e) => setOwnBreak(e.target.value)} />
        <button type="button" className="btn" disabled={!ownBreak.trim()} data-testid="export-add-break" onClick={addOwnBreak}>
          Add
        </button>
      </div>
      {themed ? (
        <>
          <label className="ex-field" data-tour-id="theme-customise">
            <span>Accent colour (chapter titles and drop caps)</span>
            <div className="ex-row">
              <input type="color" value={look.accent || "#000000"} data-testid="export-accent" onChange={(e) => setLook({ accent: e.target.value })} />
              <button type="button" className="btn btn--ghost" disabled={!look.accent} onClick={() => setLook({ accent: "" })}>
                Black
              </button>
            </div>
          </label>
          <div className="ex-row" data-tour-id="theme-new">
            {theme && Object.keys(themeTweaks(adv)).length ? (
              <button type="button" className="btn" data-testid="export-theme-reset" onClick={() => setAdv({ themeTweaks: {} })}>
                Back to the theme as it was
              </button>
            ) : null}
            <input value={themeName} placeholder="Name for this design" aria-label="Theme name" data-testid="export-theme-name" onChange={(e) => setThemeName(e.target.value)} />
            <button type="button" className="btn" disabled={!themeName.trim()} data-testid="export-theme-keep" onClick={keepTheme}>
              Keep as a theme
            </button>
          </div>
        </>
      ) : null}
      {themed && chapters?.length ? (
        <details className="ex-chapter-themes" data-tour-id="export-chapter-themes">
          <summary data-tour-id="export-chapter-first">A theme for one chapter</summary>
          {chapters.map((c) => (
            <label key={c.id} className="ex-field ex-field--row">
              <span>{c.title || "Untitled"}</span>
              <select
                value={chapterThemes[c.id] && allThemes.some((t) => t.id === chapterThemes[c.id]) ? chapterThemes[c.id] : ""}
                data-testid="export-chapter-theme"
                data-chapter={c.id}
                onChange={(e) => {
                  const next = { ...chapterThemes };
                  if (e.target.value) next[c.id] = e.target.value;
                  else delete next[c.id];
                  setAdv({ chapterThemes: next });
                }}
              >
                <option value="">The book's design</option>
                {allThemes.map((t) => (
                  <option key={t.id} value={t.id}>
                    {t.label}
                  </option>
                ))}
              </select>
            </label>
          ))}
        </details>
      ) : null}
    </section>
  );
}
