// The book matter document (title page, copyright, dedication, part pages, picture pages,
// custom pages and the page settings), read with every missing part taken from the defaults.

export const FRONT_PAGES = ["titlePage", "copyright", "otherBooks", "dedication", "contents", "listOfFigures", "listOfTables", "epigraph", "map"] as const;
export const BACK_PAGES = ["glossary", "references", "index", "aboutRevaro", "backMap"] as const;
export type FrontPageId = (typeof FRONT_PAGES)[number];
export type BackPageId = (typeof BACK_PAGES)[number];
export type MatterPageId = FrontPageId | BackPageId;

export const PAGE_TITLES: Record<MatterPageId, string> = {
  titlePage: "Title Page",
  copyright: "Copyright",
  otherBooks: "Other Books",
  dedication: "Dedication",
  contents: "Contents",
  listOfFigures: "List of Figures",
  listOfTables: "List of Tables",
  epigraph: "Epigraph",
  map: "Map",
  glossary: "Glossary",
  references: "References",
  index: "Index",
  aboutRevaro: "About the author",
  backMap: "Map",
};

export type HeadingStyleId = "standard" | "classic" | "elegant" | "modern";

export interface HeadingStyle {
  id: HeadingStyleId;
  label: string;
  hint: string;
  align: "center" | "left";
  size: number;
  bold: boolean;
  caps: boolean;
  tracking: number;
  before: number;
  after: number;
  rule: "none" | "short" | "full";
}

export const HEADING_STYLES: HeadingStyle[] = [
  { id: "standard", label: "Standard", hint: "Modest centred title, as in a manuscript.", align: "center", size: 14, bold: false, caps: false, tracking: 0, before: 24, after: 24, rule: "none" },
  { id: "classic", label: "Classic", hint: "Large bold centred title, sunk a third of the way down the page.", align: "center", size: 30, bold: true, caps: false, tracking: 0, before: 150, after: 44, rule: "none" },
  { id: "elegant", label: "Elegant", hint: "Spaced capitals with a short rule beneath, centred.", align: "center", size: 18, bold: false, caps: true, tracking: 3, before: 130, after: 30, rule: "short" },
  { id: "modern", label: "Modern", hint: "Big bold left-aligned title over a full-width rule.", align: "left", size: 26, bold: true, caps: false, tracking: 0, before: 60, after: 30, rule: "full" },
];

export const headingStyleOf = (id: string) => HEADING_STYLES.find((h) => h.id === id) ?? HEADING_STYLES[0];

export type FontId = "times" | "helvetica" | "courier";
export const FONTS: { id: FontId; label: string; word: string; pdf: "Liberation Serif" | "Liberation Sans" | "Liberation Mono" }[] = [
  { id: "times", label: "Times", word: "Times New Roman", pdf: "Liberation Serif" },
  { id: "helvetica", label: "Helvetica", word: "Arial", pdf: "Liberation Sans" },
  { id: "courier", label: "Courier", word: "Courier New", pdf: "Liberation Mono" },
];
export const fontOf = (id: string) => FONTS.find((f) => f.id === id) ?? FONTS[0];

export interface PageSettings {
  version: 1;
  presetId: string;
  trimId: string;
  widthIn: number;
  heightIn: number;
  topIn: number;
  bottomIn: number;
  insideIn: number;
  outsideIn: number;
  mirrored: boolean;
  fontId: string;
  sizePt: number;
  lineSpacing: number;
  paragraph: string;
  chapterStart: "any" | "recto";
  bleed?: boolean;
  contentsPageNumbers?: boolean;
  sceneBreak?: string;
  [key: string]: unknown;
}

export interface Preset {
  id: string;
  label: string;
  trimId: string;
  widthIn: number;
  heightIn: number;
  topIn: number;
  bottomIn: number;
  insideIn: number;
  outsideIn: number;
  mirrored: boolean;
  fontId: FontId;
  sizePt: number;
  lineSpacing: number;
}

export const PRESETS: Preset[] = [
  { id: "manuscript", label: "Manuscript", trimId: "letter", widthIn: 8.5, heightIn: 11, topIn: 1.5, bottomIn: 1.5, insideIn: 1, outsideIn: 1, mirrored: false, fontId: "times", sizePt: 12, lineSpacing: 2 },
  { id: "paperback", label: "Paperback", trimId: "6x9", widthIn: 6, heightIn: 9, topIn: 0.8, bottomIn: 0.85, insideIn: 0.85, outsideIn: 0.6, mirrored: true, fontId: "times", sizePt: 11, lineSpacing: 1.3 },
  { id: "largePrint", label: "Large print", trimId: "7x10", widthIn: 7, heightIn: 10, topIn: 0.9, bottomIn: 0.9, insideIn: 0.95, outsideIn: 0.75, mirrored: true, fontId: "helvetica", sizePt: 16, lineSpacing: 1.5 },
  { id: "textbook", label: "Non-fiction", trimId: "6x9", widthIn: 6, heightIn: 9, topIn: 0.85, bottomIn: 0.9, insideIn: 0.9, outsideIn: 0.7, mirrored: true, fontId: "times", sizePt: 11, lineSpacing: 1.35 },
];
export const presetOf = (id: string) => PRESETS.find((p) => p.id === id) ?? PRESETS[1];

export const TRIMS: { id: string; widthIn: number; heightIn: number }[] = [
  ...["6x9", "5.5x8.5", "5x8", "5.25x8", "5.06x7.81", "4.25x6.87", "6.14x9.21", "6.69x9.61", "7x10", "7.44x9.69", "7.5x9.25", "8x10", "8.5x8.5", "8.5x11"].map((id) => {
    const [w, h] = id.split("x").map(Number);
    return { id, widthIn: w, heightIn: h };
  }),
  { id: "a5", widthIn: 5.83, heightIn: 8.27 },
  { id: "a4", widthIn: 8.27, heightIn: 11.69 },
  { id: "letter", widthIn: 8.5, heightIn: 11 },
  { id: "custom", widthIn: 6, heightIn: 9 },
];

export const trimLabel = (id: string) => (id === "custom" ? "Custom" : id === "a5" ? "A5" : id === "a4" ? "A4" : id === "letter" ? "US Letter" : id.replace("x", " × ") + " in");

function settingsFromPreset(p: Preset): PageSettings {
  return {
    version: 1,
    presetId: p.id,
    trimId: p.trimId,
    widthIn: p.widthIn,
    heightIn: p.heightIn,
    topIn: p.topIn,
    bottomIn: p.bottomIn,
    insideIn: p.insideIn,
    outsideIn: p.outsideIn,
    mirrored: p.mirrored,
    fontId: p.fontId,
    sizePt: p.sizePt,
    lineSpacing: p.lineSpacing,
    paragraph: "indent",
    chapterStart: "any",
  };
}

/**
 * Applies a preset to page settings: the user's trim stays unless the preset is the
 * manuscript one or the trim is US Letter.
 */
export function applyPreset(current: PageSettings, presetId: string): PageSettings {
  const p = presetOf(presetId);
  const next = { ...current, ...settingsFromPreset(p) };
  if (p.id !== "manuscript" && current.trimId !== "letter") {
    next.trimId = current.trimId;
    next.widthIn = current.widthIn;
    next.heightIn = current.heightIn;
  }
  return next;
}

export const defaultPageSettings = () => settingsFromPreset(presetOf("paperback"));

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const str = (v: unknown, d = "") => (typeof v === "string" ? v : d);
const bool = (v: unknown, d: boolean) => (typeof v === "boolean" ? v : d);

/** Page settings read with range checks: out of range takes the preset's, the wrong type is dropped. */
export function readPageSettings(raw: unknown): PageSettings {
  const r = isRecord(raw) ? raw : {};
  const preset = presetOf(str(r.presetId, "paperback"));
  const base = settingsFromPreset(preset);
  const out: PageSettings = { ...base };
  // Optional members pass through when of a plain type.
  for (const [k, v] of Object.entries(r)) if (!(k in base) && v !== undefined && v !== null) out[k] = v;
  const num = (k: keyof Preset & keyof PageSettings, lo: number, hi: number) => {
    const v = r[k];
    if (typeof v === "number" && Number.isFinite(v) && v >= lo && v <= hi) (out as Record<string, unknown>)[k] = v;
  };
  num("widthIn", 3, 14);
  num("heightIn", 4, 17);
  for (const k of ["topIn", "bottomIn", "insideIn", "outsideIn"] as const) num(k, 0.25, 3);
  num("sizePt", 8, 28);
  num("lineSpacing", 1, 3);
  if (typeof r.trimId === "string" && TRIMS.some((t) => t.id === r.trimId)) out.trimId = r.trimId;
  if (typeof r.mirrored === "boolean") out.mirrored = r.mirrored;
  if (typeof r.fontId === "string" && r.fontId) out.fontId = r.fontId;
  if (typeof r.paragraph === "string") out.paragraph = r.paragraph;
  if (r.chapterStart === "recto" || r.chapterStart === "any") out.chapterStart = r.chapterStart;
  for (const k of ["bleed", "contentsPageNumbers"]) if (k in out && typeof out[k] !== "boolean") delete out[k];
  return out;
}

export type InsertFit = "fit" | "custom" | "full";

export interface PictureInsert {
  id: string;
  kind: "map" | "illustration";
  beforeChapterId: string;
  path: string;
  label: string;
  caption: string;
  left: boolean;
  fit: InsertFit;
  margin: number;
  size: number;
  customW: number;
  customH: number;
  hAlign: "left" | "center" | "right";
  vAlign: "top" | "middle" | "bottom";
  borderPt: number;
  borderColor: string;
  heading: string;
  headingSize: number;
  first: boolean;
}

export interface PartPage {
  id: string;
  beforeChapterId: string;
  label: string;
  title: string;
  epigraph: string;
  epigraphSource: string;
  contents: boolean;
}

export interface CustomPage {
  id: string;
  side: "front" | "back";
  title: string;
  text: string;
  showTitle: boolean;
  centered: boolean;
  include: boolean;
  after: string;
}

export interface MapPage {
  path: string;
  label: string;
  caption: string;
}

export interface Submission {
  contactName: string;
  address: string;
  phone: string;
  email: string;
  extraLine: string;
  wordCount: string;
}

export interface BookMatter {
  version: 1;
  enabled: Record<MatterPageId, boolean>;
  publisher: string;
  copyrightText: string;
  dedicationText: string;
  epigraphText: string;
  epigraphSource: string;
  illustrator: string;
  otherBooksHeading: string;
  otherBooksList: string;
  aboutText: string;
  logoPath: string;
  titleImagePath: string;
  pageFonts: Record<string, unknown>;
  inserts: PictureInsert[];
  parts: PartPage[];
  partsAlways?: boolean;
  bookPage?: boolean;
  customPages: CustomPage[];
  map: MapPage;
  backMap: MapPage;
  headingStyle: string;
  dropCap: boolean;
  runningHead: boolean;
  submission: Submission;
  advanced: PageSettings;
  [key: string]: unknown;
}

const clampNum = (v: unknown, lo: number, hi: number, d: number) => (typeof v === "number" && Number.isFinite(v) && v >= lo && v <= hi ? v : d);
const oneOf = <T extends string>(v: unknown, all: readonly T[], d: T): T => (all.includes(v as T) ? (v as T) : d);

function readInsert(r: Record<string, unknown>): PictureInsert {
  const kind = r.kind === "map" ? "map" : "illustration";
  return {
    id: str(r.id),
    kind,
    beforeChapterId: str(r.beforeChapterId),
    path: str(r.path),
    label: str(r.label),
    caption: str(r.caption),
    left: bool(r.left, kind === "map"),
    fit: oneOf(r.fit, ["fit", "custom", "full"] as const, "fit"),
    margin: clampNum(r.margin, 0, 2, 0.5),
    size: clampNum(r.size, 20, 100, 100),
    customW: typeof r.customW === "number" && r.customW >= 0.5 ? r.customW : 5,
    customH: typeof r.customH === "number" && r.customH >= 0.5 ? r.customH : 7,
    hAlign: oneOf(r.hAlign, ["left", "center", "right"] as const, "center"),
    vAlign: oneOf(r.vAlign, ["top", "middle", "bottom"] as const, "middle"),
    borderPt: clampNum(r.borderPt, 0, 12, 0),
    borderColor: typeof r.borderColor === "string" && /^#[0-9a-f]{6}$/i.test(r.borderColor) ? r.borderColor : "#222222",
    heading: str(r.heading),
    headingSize: clampNum(r.headingSize, 10, 48, 20),
    first: bool(r.first, false),
  };
}

const mapPage = (v: unknown): MapPage => {
  const r = isRecord(v) ? v : {};
  return { path: str(r.path), label: str(r.label), caption: str(r.caption) };
};

/** The book matter document from its stored text (null or unreadable: all defaults). */
export function readBookMatter(textOrNull: string | null): BookMatter {
  let raw: Record<string, unknown> = {};
  if (textOrNull) {
    try {
      const v = JSON.parse(textOrNull);
      if (isRecord(v)) raw = v;
    } catch {
      raw = {};
    }
  }
  const en = isRecord(raw.enabled) ? raw.enabled : {};
  const enabled = Object.fromEntries([...FRONT_PAGES, ...BACK_PAGES].map((id) => [id, en[id] === true])) as Record<MatterPageId, boolean>;
  const sub = isRecord(raw.submission) ? raw.submission : {};
  const list = (v: unknown) => (Array.isArray(v) ? v.filter(isRecord) : []);
  const out: BookMatter = {
    ...raw,
    version: 1,
    enabled,
    publisher: str(raw.publisher),
    copyrightText: str(raw.copyrightText),
    dedicationText: str(raw.dedicationText),
    epigraphText: str(raw.epigraphText),
    epigraphSource: str(raw.epigraphSource),
    illustrator: str(raw.illustrator),
    otherBooksHeading: str(raw.otherBooksHeading),
    otherBooksList: str(raw.otherBooksList),
    aboutText: str(raw.aboutText),
    logoPath: str(raw.logoPath),
    titleImagePath: str(raw.titleImagePath),
    pageFonts: isRecord(raw.pageFonts) ? raw.pageFonts : {},
    inserts: list(raw.inserts).map(readInsert),
    parts: list(raw.parts).map((p) => ({
      id: str(p.id),
      beforeChapterId: str(p.beforeChapterId),
      label: str(p.label, "Part"),
      title: str(p.title),
      epigraph: str(p.epigraph),
      epigraphSource: str(p.epigraphSource),
      contents: p.contents === true,
    })),
    customPages: list(raw.customPages).map((c) => ({
      id: str(c.id),
      side: c.side === "back" ? "back" : "front",
      title: str(c.title, "New page"),
      text: str(c.text),
      showTitle: bool(c.showTitle, true),
      centered: bool(c.centered, false),
      include: bool(c.include, true),
      after: str(c.after),
    })),
    map: mapPage(raw.map),
    backMap: mapPage(raw.backMap),
    headingStyle: typeof raw.headingStyle === "string" ? raw.headingStyle : "standard",
    dropCap: bool(raw.dropCap, false),
    runningHead: bool(raw.runningHead, true),
    submission: {
      contactName: str(sub.contactName),
      address: str(sub.address),
      phone: str(sub.phone),
      email: str(sub.email),
      extraLine: str(sub.extraLine),
      wordCount: str(sub.wordCount),
    },
    advanced: readPageSettings(raw.advanced),
  };
  if (typeof raw.partsAlways === "boolean") out.partsAlways = raw.partsAlways;
  else delete out.partsAlways;
  if (typeof raw.bookPage === "boolean") out.bookPage = raw.bookPage;
  else delete out.bookPage;
  return out;
}

/** The order of one side's pages: built-in ids and custom pages placed by `after`. */
export function orderSide(builtIn: readonly string[], custom: CustomPage[]): ({ builtIn: string } | { custom: CustomPage })[] {
  const known = new Set([...builtIn, ...custom.map((c) => c.id)]);
  const out: ({ builtIn: string } | { custom: CustomPage })[] = [];
  const placed = new Set<string>();
  const addCustomAfter = (id: string) => {
    for (const c of custom) {
      if (c.after === id && !placed.has(c.id)) {
        placed.add(c.id);
        out.push({ custom: c });
        addCustomAfter(c.id);
      }
    }
  };
  for (const c of custom) {
    if (!c.after && !placed.has(c.id)) {
      placed.add(c.id);
      out.push({ custom: c });
      addCustomAfter(c.id);
    }
  }
  for (const id of builtIn) {
    out.push({ builtIn: id });
    addCustomAfter(id);
  }
  for (const c of custom) {
    if (!placed.has(c.id) && !known.has(c.after)) {
      placed.add(c.id);
      out.push({ custom: c });
      addCustomAfter(c.id);
    }
  }
  // Pages caught in a loop of `after` links still appear, at the end.
  for (const c of custom) if (!placed.has(c.id)) out.push({ custom: c });
  return out;
}

/** The default copyright page, in paragraphs. */
export function defaultCopyright(bookType: string, author: string, illustrator: string, year: number): string[] {
  const notice = (who: string) =>
    `No part of this book may be reproduced, stored in a retrieval system or transmitted in any form or by any means without the prior written permission of ${who}, except for brief quotations in reviews.`;
  const first = `First edition: ${year}`;
  const by = author ? ` ${author}` : "";
  if (bookType === "children") {
    const ill = illustrator || author;
    return [
      `Text copyright © ${year}${by}`,
      `Illustrations copyright © ${year}${ill ? " " + ill : ""}`,
      "All rights reserved.",
      notice(illustrator ? "the author and illustrator" : "the author"),
      first,
    ];
  }
  const lines = [`Copyright © ${year}${by}`, "All rights reserved."];
  if (bookType === "nonfiction") {
    lines.push(notice("the author"), "The information in this book is provided for general informational and educational purposes only and is not a substitute for professional advice.");
  } else {
    lines.push("This is a work of fiction. Names, characters, places and incidents are either the product of the author's imagination or used fictitiously, and any resemblance to actual persons, living or dead, events or places is entirely coincidental.", notice("the author"));
  }
  lines.push(first);
  return lines;
}

/** The heading of the "Other Books" page. */
export const otherBooksHeading = (m: BookMatter, author: string) => m.otherBooksHeading.trim() || (author.trim() ? `Also by ${author.trim()}` : "Other Books");
