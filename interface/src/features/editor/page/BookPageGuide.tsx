// "This book’s page" in the guide pop-over: the page size and the layout of the book's own page,
// or the standard manuscript page. Each choice writes the matter document at once, keeping every
// other member as stored.
import { useState } from "react";
import { readBookMatter, writeBookMatter } from "../../../bridge/commands";
import { applyPreset, presetOf, readPageSettings, trimLabel, TRIMS } from "../../../shared/pageSettings";
import { useMatterPage } from "./pageLook";

type Raw = Record<string, unknown>;
const isRecord = (v: unknown): v is Raw => typeof v === "object" && v !== null && !Array.isArray(v);

/** The value of the page size choice for the standard manuscript page. */
export const MANUSCRIPT_PAGE = "manuscript-page";

export const LAYOUTS = [
  { id: MANUSCRIPT_PAGE, label: "Standard manuscript" },
  { id: "paperback", label: "Paperback" },
  { id: "largePrint", label: "Large print" },
  { id: "textbook", label: "Non-fiction" },
];

const advancedOf = (raw: Raw): Raw => (isRecord(raw.advanced) ? raw.advanced : {});
const presetIdOf = (raw: Raw) => (typeof advancedOf(raw).presetId === "string" ? (advancedOf(raw).presetId as string) : "paperback");

/** The choices the two lists show for a matter document. */
export function bookPageChoices(raw: Raw): { size: string; layout: string; custom: { widthIn: number; heightIn: number } | null; extraLayout: { id: string; label: string } | null } {
  const own = raw.bookPage === true;
  const s = readPageSettings(advancedOf(raw));
  const presetId = presetIdOf(raw);
  const known = LAYOUTS.some((l) => l.id === presetId);
  const extraLayout = own && !known ? (presetId === "manuscript" ? { id: "manuscript", label: "Manuscript" } : { id: "custom", label: "Your own" }) : null;
  return {
    size: own ? s.trimId : MANUSCRIPT_PAGE,
    layout: !own ? MANUSCRIPT_PAGE : known ? presetId : extraLayout!.id,
    custom: own && s.trimId === "custom" ? { widthIn: s.widthIn, heightIn: s.heightIn } : null,
    extraLayout,
  };
}

/**
 * A page size chosen: the standard manuscript page, or a trim on the book's own page. A book on
 * the manuscript preset moving to another trim takes the paperback preset there, keeping a font
 * or size of its own (the preset then reads as its own).
 */
export function choosePageSize(raw: Raw, size: string): Raw {
  if (size === MANUSCRIPT_PAGE) return { ...raw, version: 1, bookPage: false };
  const trim = TRIMS.find((t) => t.id === size && t.id !== "custom");
  if (!trim) return raw;
  const adv = advancedOf(raw);
  const cur = readPageSettings(adv);
  const sized = { ...cur, trimId: trim.id, widthIn: trim.widthIn, heightIn: trim.heightIn };
  let next: Raw = { ...adv, trimId: trim.id, widthIn: trim.widthIn, heightIn: trim.heightIn };
  if (presetIdOf(raw) === "manuscript" && trim.id !== "letter") {
    const m = presetOf("manuscript");
    const paperback: Raw = { ...adv, ...applyPreset(sized, "paperback") };
    const keepFont = cur.fontId !== m.fontId;
    const keepSize = cur.sizePt !== m.sizePt;
    if (keepFont) paperback.fontId = cur.fontId;
    if (keepSize) paperback.sizePt = cur.sizePt;
    if (keepFont || keepSize) paperback.presetId = "custom";
    next = paperback;
  }
  return { ...raw, version: 1, bookPage: true, advanced: next };
}

/** A layout chosen: its preset applied to the book's page (on the preset's own trim for a book without one). */
export function chooseLayout(raw: Raw, layout: string): Raw {
  if (layout === MANUSCRIPT_PAGE) return { ...raw, version: 1, bookPage: false };
  if (!LAYOUTS.some((l) => l.id === layout) && layout !== "manuscript") return raw;
  const adv = advancedOf(raw);
  const cur = readPageSettings(adv);
  // A book without its own page takes the preset's trim: a US Letter trim gives way to it.
  const base = raw.bookPage === true ? cur : { ...cur, trimId: "letter" };
  return { ...raw, version: 1, bookPage: true, advanced: { ...adv, ...applyPreset(base, layout) } };
}

async function change(folderName: string, f: (raw: Raw) => Raw): Promise<void> {
  const text = await readBookMatter(folderName);
  let raw: Raw = {};
  if (text) {
    const parsed: unknown = JSON.parse(text);
    if (!isRecord(parsed)) throw new Error("The book's page settings can't be read.");
    raw = parsed;
  }
  const next = f(raw);
  if (next === raw) return;
  await writeBookMatter(folderName, JSON.stringify(next));
}

export function BookPageGuide({ folderName, canChange }: { folderName: string; canChange: boolean }) {
  const matter = useMatterPage(folderName);
  const [error, setError] = useState("");
  if (!matter) return null;
  const c = bookPageChoices({ bookPage: matter.bookPage, advanced: matter.advanced });
  // The value is taken now: the list is controlled, so by the time the settings are read back
  // it shows the stored choice again.
  const choose = (value: string, f: (raw: Raw, value: string) => Raw) => {
    setError("");
    change(folderName, (raw) => f(raw, value)).catch((e: unknown) => setError(e instanceof Error ? e.message : String(e)));
  };
  return (
    <section data-testid="guide-book-page">
      <h4>This book’s page</h4>
      <label>
        Page size{" "}
        <select data-testid="guide-page-size" value={c.size} disabled={!canChange} onChange={(e) => choose(e.target.value, choosePageSize)}>
          <option value={MANUSCRIPT_PAGE}>Standard manuscript (US Letter)</option>
          {TRIMS.filter((t) => t.id !== "custom").map((t) => (
            <option key={t.id} value={t.id}>
              {trimLabel(t.id)}
            </option>
          ))}
          {c.custom && <option value="custom">{`Custom (${c.custom.widthIn}″ × ${c.custom.heightIn}″)`}</option>}
        </select>
      </label>
      <label>
        Layout{" "}
        <select data-testid="guide-layout" value={c.layout} disabled={!canChange} onChange={(e) => choose(e.target.value, chooseLayout)}>
          {LAYOUTS.map((l) => (
            <option key={l.id} value={l.id}>
              {l.label}
            </option>
          ))}
          {c.extraLayout && <option value={c.extraLayout.id}>{c.extraLayout.label}</option>}
        </select>
      </label>
      {error && (
        <p className="vn-error" role="alert">
          {error}
        </p>
      )}
    </section>
  );
}
