import { useCallback, useEffect, useState } from "react";
import {
  deleteUserFontFile,
  importUserFontFile,
  readUserFontsManifest,
  writeUserFontsManifest,
  type UserFontFiles,
  type UserFontsManifest,
} from "../../bridge/commands";
import { loadDialog } from "../../bridge";
import { notify } from "../../stores/notices";
import { emptyManifest, FONT_STYLES, fontExtension, newFontId, parseFontsManifest } from "./fontsManifest";

async function loadManifest(): Promise<UserFontsManifest> {
  try {
    return parseFontsManifest(await readUserFontsManifest());
  } catch {
    return emptyManifest();
  }
}

export function FontsSetting() {
  const [manifest, setManifest] = useState<UserFontsManifest>(emptyManifest());
  const [adding, setAdding] = useState(false);
  const [label, setLabel] = useState("");
  const [picked, setPicked] = useState<Partial<Record<keyof UserFontFiles, string>>>({});
  const [problem, setProblem] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [hidden, setHidden] = useState<string[]>([]);

  const reload = useCallback(async () => setManifest(await loadManifest()), []);
  useEffect(() => {
    void reload();
  }, [reload]);

  const choose = async (style: keyof UserFontFiles) => {
    try {
      const d = await loadDialog();
      const path = await d.openFile({ filters: [{ name: "Font", extensions: ["ttf", "otf", "woff"] }] });
      if (path) setPicked((p) => ({ ...p, [style]: path }));
    } catch (e) {
      notify.error("Couldn't open the file dialog", e);
    }
  };

  const add = async () => {
    if (!label.trim()) return setProblem("Give the font a name.");
    if (!picked.normal) return setProblem("Choose at least the regular font file.");
    setProblem(null);
    setBusy(true);
    const files: UserFontFiles = {};
    try {
      const id = newFontId();
      for (const s of FONT_STYLES) {
        const src = picked[s.id];
        if (!src) continue;
        const destName = `${id}-${s.id}.${fontExtension(src)}`;
        await importUserFontFile(src, destName);
        files[s.id] = destName;
      }
      // Re-read so a font added elsewhere in the meantime is kept.
      const current = await loadManifest();
      const next: UserFontsManifest = { version: 1, fonts: [...current.fonts, { id, label: label.trim(), version: 1, files }] };
      await writeUserFontsManifest(JSON.stringify(next));
      setManifest(next);
      setAdding(false);
      setLabel("");
      setPicked({});
      notify.success("Font added", `"${label.trim()}" is ready for your exports.`);
    } catch (e) {
      // The files already copied for a font that wasn't added are listed nowhere: they go again.
      for (const name of Object.values(files)) if (name) await deleteUserFontFile(name).catch(() => undefined);
      notify.error("Couldn't add the font", e);
    } finally {
      setBusy(false);
    }
  };

  const remove = (id: string, fontLabel: string) => {
    setHidden((h) => [...h, id]);
    notify.afterUndoWindow(
      `Removed the font "${fontLabel}"`,
      undefined,
      () => {
        void (async () => {
          try {
            const current = await loadManifest();
            const font = current.fonts.find((f) => f.id === id);
            const next: UserFontsManifest = { version: 1, fonts: current.fonts.filter((f) => f.id !== id) };
            await writeUserFontsManifest(JSON.stringify(next));
            // The manifest no longer names the files; a failed deletion only leaves a stray file.
            if (font) await Promise.allSettled(Object.values(font.files).map((n) => deleteUserFontFile(n as string)));
            setManifest(next);
          } catch (e) {
            notify.error("Couldn't remove the font", e);
          } finally {
            setHidden((h) => h.filter((x) => x !== id));
          }
        })();
      },
      () => setHidden((h) => h.filter((x) => x !== id)),
    );
  };

  const shown = manifest.fonts.filter((f) => !hidden.includes(f.id));
  return (
    <div className="setting" data-testid="setting-fonts">
      <div className="setting-title">Fonts for export</div>
      <div className="setting-hint">Your own fonts appear under "My fonts" among the export fonts. They are used only in exported files.</div>
      {shown.map((f) => (
        <div className="list-row" key={f.id}>
          <div className="grow">
            <div>{f.label}</div>
            <div className="muted">
              {FONT_STYLES.filter((s) => f.files[s.id])
                .map((s) => s.label)
                .join(", ")}
            </div>
          </div>
          <button type="button" className="btn btn--danger" onClick={() => remove(f.id, f.label)}>
            Remove
          </button>
        </div>
      ))}
      {adding ? (
        <div className="font-add">
          <label className="field">
            Font name
            <input value={label} onChange={(e) => setLabel(e.target.value)} data-testid="font-name" />
          </label>
          {FONT_STYLES.map((s) => (
            <div className="row" key={s.id}>
              <button type="button" className="btn" onClick={() => void choose(s.id)} data-testid={`font-choose-${s.id}`}>
                {s.label}…
              </button>
              <span className="muted">{picked[s.id] ?? "No file chosen"}</span>
            </div>
          ))}
          {problem ? <div className="field-error">{problem}</div> : null}
          <div className="row" style={{ marginTop: 8 }}>
            <button type="button" className="btn btn--primary" disabled={busy} onClick={() => void add()} data-testid="font-add-run">
              Add font
            </button>
            <button type="button" className="btn" onClick={() => setAdding(false)}>
              Cancel
            </button>
          </div>
        </div>
      ) : (
        <button type="button" className="btn" onClick={() => setAdding(true)} data-testid="font-add">
          Add a font…
        </button>
      )}
    </div>
  );
}
