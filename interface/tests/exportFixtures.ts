// Books for the export tests: a long generated novel, and a small non-fiction book that uses
// every kind of block, with hostile text in titles, captions, links and custom pages.
import type { BookManifest, DocNode } from "../src/bridge/commands";
import { readBookMatter } from "../src/document/bookMatter";
import type { ExportInput } from "../src/features/export/bookBuilder";
import type { Picture } from "../src/features/export/blocks";
import { pictureSize } from "../src/features/export/modelHelpers";
import hostileScene from "./fixtures/hostileScene.json";

const WORDS = "the a harbour lantern tide gull rope salt wind stone keeper night river bread window letter road mountain silver quiet old".split(" ");

const text = (t: string, marks?: string[]): DocNode => ({ type: "text", text: t, ...(marks ? { marks: marks.map((m) => ({ type: m })) } : {}) });
const para = (...content: DocNode[]): DocNode => ({ type: "paragraph", content });

/** A fiction manuscript of about `words` words in chapters of three scenes. */
export function novel(words: number, title = "The Long Tide"): { manifest: BookManifest; scenes: Map<string, unknown> } {
  const perScene = 1500;
  const scenesNeeded = Math.max(1, Math.ceil(words / perScene));
  const structure: { id: string; title: string; scenes: { id: string; title: string }[] }[] = [];
  const scenes = new Map<string, unknown>();
  let seed = 7;
  const rnd = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff;
  for (let s = 0; s < scenesNeeded; s++) {
    const chapterIndex = Math.floor(s / 3);
    if (!structure[chapterIndex]) structure.push({ id: `ch-${chapterIndex + 1}`, title: `Chapter ${chapterIndex + 1}`, scenes: [] });
    const id = `sc-${s + 1}`;
    structure[chapterIndex].scenes.push({ id, title: `Scene ${s + 1}` });
    const content: DocNode[] = [];
    let left = Math.min(perScene, words - s * perScene);
    while (left > 0) {
      const n = Math.min(left, 60 + Math.floor(rnd() * 60));
      const w = Array.from({ length: n }, () => WORDS[Math.floor(rnd() * WORDS.length)]);
      w[0] = w[0][0].toUpperCase() + w[0].slice(1);
      const cut = Math.floor(n / 2);
      content.push(para(text(w.slice(0, cut).join(" ") + " "), text(w.slice(cut, cut + 3).join(" "), ["italic"]), text(" " + w.slice(cut + 3).join(" ") + ".")));
      left -= n;
    }
    scenes.set(id, { type: "doc", content });
  }
  return { manifest: { id: "novel", title, revaro: "Ada Quill", bookType: "fiction", structure }, scenes };
}

/** A 1 × 1 PNG. */
export const PNG_BYTES = Uint8Array.from(atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="), (c) => c.charCodeAt(0));
export const png = (): Picture => ({ data: PNG_BYTES, ext: "png", mime: "image/png", ...pictureSize(PNG_BYTES) });

export const HOSTILE = `<script>alert("x")</script> & "quotes" 'apos' ]]>`;

/** A non-fiction book with headings, lists, a table, a callout, footnotes, references and pictures. */
export function handbook(): ExportInput {
  const manifest: BookManifest = {
    id: "hb",
    title: `Harbours ${HOSTILE}`,
    revaro: "Rhea Lund",
    bookType: "nonfiction",
    document: { numbering: "decimal", chapterKinds: { c3: "appendix" }, contentsDepth: 2, citationStyle: "apa", glossary: [{ term: "Quay", definition: "A landing place", expansion: "" }, { term: "berth", definition: "A ship's place", expansion: "" }] },
    structure: [
      { id: "c1", title: "Tides", scenes: [{ id: "s1", title: "" }, { id: "s2", title: "" }] },
      { id: "c2", title: `Ships ${HOSTILE}`, scenes: [{ id: "s3", title: "" }] },
      { id: "c3", title: "Tables of tides", scenes: [{ id: "s4", title: "" }] },
    ],
  };
  const scenes = new Map<string, unknown>([
    [
      "s1",
      {
        type: "doc",
        content: [
          { type: "paragraph", attrs: { guidance: "Write your opening here" }, content: [text("Template guidance never changed")] },
          { type: "heading", attrs: { level: 3, sectionId: "early" }, content: [text("Before any section")] },
          { type: "heading", attrs: { level: 2, sectionId: "sec-a" }, content: [text("Rising water")] },
          para(text("Tides rise twice a day"), { type: "footnote", attrs: { text: `Mostly. ${HOSTILE}` } }, text(" as "), { type: "citation", attrs: { sources: JSON.stringify(["r1"]) } }, text(" showed.")),
          { type: "bulletList", content: [{ type: "listItem", content: [para(text("Spring tides"))] }, { type: "listItem", content: [para(text("Neap tides"))] }] },
          { type: "paragraph" },
        ],
      },
    ],
    [
      "s2",
      {
        type: "doc",
        content: [
          { type: "heading", attrs: { level: 2, sectionId: "sec-b" }, content: [text("Falling water")] },
          { type: "manuscriptImage", attrs: { path: "manuscript/lamp.png", caption: `The lamp ${HOSTILE}`, refId: "fig-1" } },
          { type: "manuscriptImage", attrs: { path: "manuscript/gone.png", caption: "Lost picture", refId: "fig-2" } },
          para(text("See "), { type: "crossRef", attrs: { target: "fig-1", show: "full" } }, text(" and "), { type: "crossRef", attrs: { target: "nothing", show: "number" } }, text(".")),
          { type: "paragraph", content: [{ type: "text", text: "bad link", marks: [{ type: "link", attrs: { href: "javascript:alert(1)" } }] }, text(" "), { type: "text", text: "good link", marks: [{ type: "link", attrs: { href: "https://example.org/?a=1&b=2" } }] }] },
          { type: "paragraph", content: [{ type: "text", text: "lighthouse", marks: [{ type: "indexEntry", attrs: { term: "Lighthouse" } }] }] },
        ],
      },
    ],
    [
      "s3",
      {
        type: "doc",
        content: [
          { type: "callout", attrs: { type: "warning" }, content: [{ type: "calloutTitle", content: [text(`Mind ${HOSTILE}`)] }, para(text("Rocks ahead."))] },
          para(text("Chapter two note"), { type: "footnote", attrs: { text: "Second chapter's own first note." } }),
          { type: "codeBlock", content: [text(`if (a < b) { x = "<b>"; }`)] },
          { type: "blockquote", content: [para(text("Quoted words"))] },
        ],
      },
    ],
    [
      "s4",
      {
        type: "doc",
        content: [
          {
            type: "table",
            attrs: { caption: "High water", refId: "tab-1", tableStyle: "shaded", striped: true },
            content: [
              { type: "tableRow", content: [{ type: "tableHeader", content: [para(text("Port"))] }, { type: "tableHeader", content: [para(text("Height"))] }] },
              { type: "tableRow", content: [{ type: "tableCell", content: [para(text("Ayr"))] }, { type: "tableCell", attrs: { decimal: true }, content: [para(text("3.25"))] }] },
              { type: "tableRow", content: [{ type: "tableCell", content: [para(text("Oban"))] }, { type: "tableCell", attrs: { decimal: true }, content: [para(text("12.5"))] }] },
            ],
          },
          { type: "orderedList", attrs: { start: 3 }, content: [{ type: "listItem", content: [para(text("Third"))] }] },
        ],
      },
    ],
  ]);
  const matter = readBookMatter(
    JSON.stringify({
      enabled: { titlePage: true, copyright: true, contents: true, listOfFigures: true, listOfTables: true, glossary: true, references: true, index: true, dedication: true },
      dedicationText: `For ${HOSTILE}`,
      customPages: [{ id: "cp000001", side: "front", title: `Note ${HOSTILE}`, text: "First line\n\n- one\n- **two**\n\n1. alpha\n2) beta", after: "copyright" }],
    }),
  );
  return {
    manifest,
    scenes,
    matter,
    purpose: "publish",
    pictures: new Map([["manuscript/lamp.png", png()], ["manuscript/gone.png", null]]),
    sources: [{ id: "r1", authors: ["Mara Ode"], year: "2019", title: "Tide tables", edition: "", container: "", volume: "", issue: "", pages: "", publisher: "Sea Press", doi: "", url: "", accessed: "", citationText: "" }],
    year: 2026,
  };
}

/** The Liberation faces from Debian's fonts-liberation2, as the PDF writer takes them. */
export async function liberationFonts(): Promise<import("../src/features/export/pdf").PdfFontFiles> {
  const fs = (await import(/* @vite-ignore */ "node:fs" as string)) as { readFileSync(p: string): Uint8Array };
  const { FACE_FILES, STYLE_FILES } = await import("../src/features/export/pdf");
  const { WIDE_FILES } = await import("../src/features/export/pdfFaces");
  const dir = "/usr/share/fonts/truetype/liberation2";
  const out = {} as import("../src/features/export/pdf").PdfFontFiles;
  for (const [family, file] of Object.entries(FACE_FILES) as [keyof typeof FACE_FILES, string][]) {
    out[family] = {} as (typeof out)[typeof family];
    for (const [style, suffix] of Object.entries(STYLE_FILES) as [keyof typeof STYLE_FILES, string][]) out[family][style] = new Uint8Array(fs.readFileSync(`${dir}/${file}-${suffix}.ttf`));
  }
  out.wide = Object.fromEntries(Object.entries(WIDE_FILES).map(([style, file]) => [style, new Uint8Array(fs.readFileSync(`/usr/share/fonts/truetype/dejavu/${file}`))]));
  return out;
}

/** A zip of some of the emoji archive's pictures, as the interface's archive holds them. */
export async function emojiArchive(names: string[]): Promise<Uint8Array> {
  const fs = (await import(/* @vite-ignore */ "node:fs" as string)) as { readFileSync(p: string, e: string): string };
  const { default: JSZip } = await import("jszip");
  const zip = new JSZip();
  for (const n of names) zip.file(`${n}.svg`, fs.readFileSync(`node_modules/@twemoji/svg/${n}.svg`, "utf8"));
  return zip.generateAsync({ type: "uint8array" });
}

const readFont = async (name: string) => {
  const fs = (await import(/* @vite-ignore */ "node:fs" as string)) as { readFileSync(p: string): Uint8Array };
  return new Uint8Array(fs.readFileSync(`/usr/share/fonts/truetype/dejavu/${name}`));
};

/** DejaVu Sans (from fonts-dejavu-core) standing in for a font the user imported. */
export async function harbourSans(label = "Harbour Sans"): Promise<import("../src/features/export/exportFont").ExportFont> {
  return { id: "user-1234abcd", label, files: { regular: { data: await readFont("DejaVuSans.ttf"), ext: "ttf" }, bold: { data: await readFont("DejaVuSans-Bold.ttf"), ext: "ttf" } } };
}

/** A delivered face of the catalogue (a published family or one of the program's own faces), as the interface ships it. */
export async function deliveredFont(id: string): Promise<import("../src/features/export/exportFont").ExportFont> {
  const { readDataFile, runDataBuild } = await import("../scripts/data-files.mjs");
  const { typefaceOf, typefaceFiles } = await import("../src/data/typefaces");
  dataBuilt ??= (runDataBuild(), true);
  const face = typefaceOf(id)!;
  // As the export window loads them: each style's latin file, and its other subsets beside it.
  const read = (f: { subset: string; range: string; path: string }) => ({ data: readDataFile(f.path), ext: "woff", ...(f.subset ? { subset: f.subset, range: f.range } : {}) });
  const files = Object.fromEntries(face.styles.map((style) => [style, read(typefaceFiles(face, style)[0])]));
  const subsets = Object.fromEntries(face.styles.flatMap((style) => {
    const rest = typefaceFiles(face, style).slice(1).map(read);
    return rest.length ? [[style, rest]] : [];
  }));
  return { id, label: face.label, files, ...(Object.keys(subsets).length ? { subsets } : {}) };
}
let dataBuilt: true | undefined;

/** A novel holding one of each set-apart block: messages, a letter, a song, a poem, and a chapter opener. */
export async function setApartNovel(purpose: "publish" | "print" = "print"): Promise<ExportInput> {
  const p = (text: string, attrs?: Record<string, unknown>) => ({ type: "paragraph", ...(attrs ? { attrs } : {}), content: text ? [{ type: "text", text }] : [] });
  const manifest: BookManifest = {
    id: "letters",
    title: "Notes Passed",
    revaro: "Ann Lee",
    bookType: "fiction",
    structure: [{ id: "c1", title: "One", scenes: [{ id: "s1", title: "" }] }],
    document: {
      passages: { letter: "hand", font: "caveat", texts: "bubbles", textColours: "blue", textNames: "above" },
      openers: { c1: { line: "Summer, 1969", quote: "The sea remembers\nwhat the shore forgets", source: "— Old saying" } },
      openerLook: { line: { caps: true, shade: "grey" } },
    },
  };
  const doc = {
    type: "doc",
    content: [
      p("The phone buzzed twice before she looked."),
      {
        type: "passage",
        attrs: { kind: "texts" },
        content: [
          p("Are you coming tonight", { sender: "Ruth" }),
          p("Tuesday 9:41 PM", { textAlign: "center" }),
          p("Westward on my way", { textAlign: "right" }),
          p("Bring the map", { sender: "Ruth", photo: "images/map.png" }),
        ],
      },
      p("Later she found the letter."),
      { type: "passage", attrs: { kind: "letter" }, content: [p("Dear Ruth,"), p("The tide came in early."), p("Yours, Tom", { textAlign: "right" })] },
      {
        type: "verse",
        attrs: { kind: "song", title: "Harbour Song", revaro: "— Tom" },
        content: [p("Come in slow", { section: "Chorus" }), p("Leaning on the rail", { inset: 3 }), p(""), p("Go out fast"), p("Under silver sail", { inset: 3 })],
      },
    ],
  };
  return {
    manifest,
    scenes: new Map([["s1", doc]]),
    matter: readBookMatter(JSON.stringify({ bookPage: true, advanced: { presetId: "paperback" } })),
    purpose,
    pictures: new Map([["images/map.png", png()]]),
    year: 2026,
    deliveredFonts: new Map([["caveat", await deliveredFont("caveat")], ["source-sans", await deliveredFont("source-sans")]]),
  };
}

/** Lines in Polish, Czech, Greek, Russian, Vietnamese and Armenian. */
export const LINES: [string, string][] = [
  ["Polish", "Zażółć gęślą jaźń, żółw łapie ćmę"],
  ["Czech", "Příliš žluťoučký kůň úpěl ďábelské ódy"],
  ["Greek", "Τάχιστη αλώπηξ βαφής ψημένη γη, δρασκελίζει υπέρ νωθρού κυνός"],
  ["Russian", "Съешь же ещё этих мягких французских булок, да выпей чаю"],
  ["Vietnamese", "Tiếng Việt có dấu: những đứa trẻ ngồi dưới gốc cây đa"],
  // No shipped face nor the standard ones have these letters: the wide face behind them does.
  ["Armenian", "Բարեւ, աշխարհ, ինչպե՞ս ես"],
];

/** The book's own face, then faces set on words with the font mark. */
export const FACES = ["lora", "noto-serif", "eb-garamond", "open-sans", "merriweather"];
export const MARKED = FACES.slice(1);

/** One chapter per language: the line in the book's face (opened by the initial), then in each marked face. */
export async function lettersBook(purpose: "print" | "publish"): Promise<import("../src/features/export/model").ExportModel> {
  const structure: { id: string; title: string; scenes: { id: string; title: string }[] }[] = [];
  const scenes = new Map<string, unknown>();
  LINES.forEach(([lang, line], i) => {
    structure.push({ id: `c${i}`, title: lang, scenes: [{ id: `s${i}`, title: "" }] });
    const p = (text: string, font?: string) => ({ type: "paragraph", content: [{ type: "text", text, ...(font ? { marks: [{ type: "textFont", attrs: { font } }] } : {}) }] });
    // The first chapter runs on to a second page, which has the running head.
    const more = i === 0 ? Array.from({ length: 30 }, () => p(line)) : [];
    scenes.set(`s${i}`, { type: "doc", content: [p(line), ...MARKED.map((f) => p(line, f)), p(line + " — " + line.toUpperCase(), "noto-serif"), ...more] });
  });
  const manifest: BookManifest = { id: "letters", title: "Zażółć", revaro: "Jaźń Łódź", bookType: "fiction", structure };
  const { readBookMatter } = await import("../src/document/bookMatter");
  const matter = readBookMatter(JSON.stringify({ bookPage: true, dropCap: true, runningHead: true, advanced: { presetId: "paperback", fontId: "lora", dropCapFontId: "vernaco-floral" } }));
  const deliveredFonts = new Map(await Promise.all([...FACES, "vernaco-floral"].map(async (id) => [id, await deliveredFont(id)] as const)));
  const { buildExportModel } = await import("../src/features/export/model");
  return buildExportModel({ manifest, scenes, matter, purpose, pictures: new Map(), year: 2026, deliveredFonts });
}

/**
 * A novel in Lora opened by a floral initial, whose second paragraph (unless other content is
 * given) sets Polish words in Merriweather italic.
 */
export async function faceStylesBook(heading: string, content?: unknown[], faces = ["lora", "merriweather", "vernaco-floral"]): Promise<import("../src/features/export/model").ExportModel> {
  const run = (t: string, marks: unknown[] = []) => ({ type: "text", text: t, ...(marks.length ? { marks } : {}) });
  const polish = [
    { type: "paragraph", content: [run("Harbour lights and a gull over the quay, zażółć gęślą jaźń.")] },
    { type: "paragraph", content: [run("She read it aloud: "), run("Zażółć gęślą jaźń", [{ type: "textFont", attrs: { font: "merriweather" } }, { type: "italic" }]), run(", and the tide came in.")] },
  ];
  const manifest: BookManifest = { id: "faces", title: "Faces", revaro: "Ann Other", bookType: "fiction", structure: [{ id: "c1", title: "One", scenes: [{ id: "s1", title: "" }] }] };
  const matter = readBookMatter(JSON.stringify({ bookPage: true, dropCap: true, headingStyle: heading, advanced: { presetId: "paperback", fontId: "lora", dropCapFontId: "vernaco-floral" } }));
  const deliveredFonts = new Map(await Promise.all(faces.map(async (id) => [id, await deliveredFont(id)] as const)));
  const { buildExportModel } = await import("../src/features/export/model");
  return buildExportModel({ manifest, scenes: new Map([["s1", { type: "doc", content: content ?? polish }]]), matter, purpose: "publish", pictures: new Map(), year: 2026, deliveredFonts });
}

/**
 * A non-fiction book of one chapter whose scene holds a hostile value in every attribute that
 * reaches a page (tests/fixtures/hostileScene.json, also opened by the real window), with
 * `host` standing for the server nothing may ever ask.
 */
export function hostileBook(host = "127.0.0.1:9"): ExportInput {
  const doc = JSON.parse(JSON.stringify(hostileScene.doc).split("HOST").join(host)) as DocNode;
  const manifest: BookManifest = {
    id: "hostile",
    title: "Hostile values",
    revaro: "Ann Other",
    bookType: "nonfiction",
    structure: [{ id: "c1", title: "Every attribute", scenes: [{ id: "s1", title: "" }] }],
  };
  return {
    manifest,
    scenes: new Map([["s1", doc]]),
    matter: readBookMatter(JSON.stringify({ enabled: { titlePage: true } })),
    purpose: "publish",
    pictures: new Map(),
    year: 2026,
  };
}
