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

import { readPageSettings, type PageSettings } from "../shared/pageSettings";

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const str = (v: unknown, d = "") => (typeof v === "string" ? v : d);
const bool = (v: unknown, d: boolean) => (typeof v === "boolean" ? v : d);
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
