// The container every EPUB we write shares: the reflowable book and the fixed-layout picture
// books. `mimetype` comes first and is stored, as readers require; every other entry is a
// deflated file (no folder entries). The navigation page is written here too, so both kinds
// of book list their contents the same way.
import JSZip from "jszip";
import { escapeXml as esc } from "./escape";
import { epubPage } from "./epubPage";

export type AddFile = (name: string, data: string | Uint8Array) => void;

export interface EpubPackage {
  /** Puts one file of the book into the package, by its path inside it. */
  add: AddFile;
  /** The finished package. */
  bytes(): Promise<Uint8Array>;
}

/** Where the package document lives; the container points readers at it. */
export const PACKAGE_DOCUMENT = "OEBPS/content.opf";

const CONTAINER = `<?xml version="1.0" encoding="UTF-8"?>
<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">
<rootfiles><rootfile full-path="${PACKAGE_DOCUMENT}" media-type="application/oebps-package+xml"/></rootfiles>
</container>
`;

/** A new package holding the stored mimetype and the container; the book adds its own files. */
export function epubPackage(): EpubPackage {
  const zip = new JSZip();
  zip.file("mimetype", "application/epub+zip", { compression: "STORE" });
  const add: AddFile = (name, data) => void zip.file(name, data, { createFolders: false });
  add("META-INF/container.xml", CONTAINER);
  return {
    add,
    bytes: () => zip.generateAsync({ type: "uint8array", compression: "DEFLATE", compressionOptions: { level: 6 }, mimeType: "application/epub+zip" }),
  };
}

/** One line of the contents, with the lines under it. */
export interface NavEntry {
  text: string;
  href: string;
  children?: NavEntry[];
}

/** A landmark: where a reader's "go to" finds the cover or the start of the book. */
export interface NavLandmark {
  type: string;
  href: string;
  text: string;
}

export interface NavParts {
  title: string;
  entries: NavEntry[];
  landmarks?: NavLandmark[];
  stylesheet?: string;
}

const navItem = (e: NavEntry): string => `<li><a href="${esc(e.href)}">${esc(e.text)}</a>${e.children?.length ? `<ol>${e.children.map(navItem).join("")}</ol>` : ""}</li>`;

/** The navigation page: the contents as nested lists, and the landmarks (hidden) when there are any. */
export function navPage(p: NavParts): string {
  const toc = `<ol>\n${p.entries.map(navItem).join("\n")}\n</ol>`;
  const landmarks = p.landmarks ?? [];
  const marks = landmarks.length
    ? `<nav epub:type="landmarks" id="landmarks" hidden="hidden"><h2>Landmarks</h2><ol>${landmarks.map((l) => `<li><a epub:type="${esc(l.type)}" href="${esc(l.href)}">${esc(l.text)}</a></li>`).join("")}</ol></nav>`
    : "";
  const body = `<nav epub:type="toc" id="toc"><h1>Contents</h1>\n${toc}\n</nav>\n${marks}`;
  return epubPage({ title: p.title, body, stylesheet: p.stylesheet, epubTypes: true, lines: true });
}
