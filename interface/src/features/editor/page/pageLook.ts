// What the writing page takes from the book: its geometry (from the matter document), the
// book's styles, the boxes' colours and the page fonts, as a style sheet and the host's variables.
import { useEffect, useLayoutEffect, useState } from "react";
import { MATTER_SAVED, readBookMatter } from "../../../bridge/commands";
import { geometryVars, pageGeometry, type PageGeometry } from "./geometry";
import { readStyles, stylesCss } from "../../../document/page/styles";
import { CALLOUTS, calloutLook } from "../../../document/page/callout";
import { pageFontFaces } from "../../../document/page/fonts";


export interface MatterPage {
  bookPage: unknown;
  advanced: unknown;
  calloutColors: unknown;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** The page members of a matter document's text (anything unreadable is a book without a page). */
export function matterPageOf(text: string | null): MatterPage {
  try {
    const raw: unknown = text ? JSON.parse(text) : {};
    const r = isRecord(raw) ? raw : {};
    const adv = isRecord(r.advanced) ? r.advanced : {};
    return { bookPage: r.bookPage, advanced: adv, calloutColors: adv.calloutColors };
  } catch {
    return { bookPage: false, advanced: {}, calloutColors: undefined };
  }
}

/** The boxes' colours per kind, with the book's own. */
export function calloutCss(bookColours: unknown, scope: string): string {
  return CALLOUTS.map((c) => {
    const l = calloutLook(c.kind, bookColours, null, null);
    return `${scope} .vn-callout[data-kind="${c.kind}"]${c.kind === "note" ? `, ${scope} .vn-callout:not([data-kind])` : ""} { --vn-box-ground: ${l.ground ?? "transparent"}; --vn-box-edge: ${l.edge}; --vn-box-title: ${l.title}; }`;
  }).join("\n");
}

/** Where the book's look applies: the writing page, weighing more than the page's own sizes in page.css. */
export const PAGE_SCOPE = ".vn-page-host[data-geometry] .vn-page";

export function pageCss(document: unknown, matter: MatterPage, scope: string): string {
  return [calloutCss(matter.calloutColors, scope), stylesCss(readStyles(document), scope)].join("\n");
}

const PAGE_FONTS_ID = "vernaco-page-fonts";

/**
 * Declares the page families of every offered font once, in the document's head. Hundreds of
 * font rules in each editor's own style sheet were read again, and the whole page styled again,
 * whenever an editor was drawn or the book's look changed.
 */
export function ensurePageFonts(): void {
  if (typeof document === "undefined" || document.getElementById(PAGE_FONTS_ID)) return;
  const sheet = document.createElement("style");
  sheet.id = PAGE_FONTS_ID;
  sheet.textContent = pageFontFaces();
  document.head.appendChild(sheet);
}

/** The book's matter page members, read on open and again whenever the matter document is saved. */
export function useMatterPage(folderName: string): MatterPage | null {
  const [page, setPage] = useState<MatterPage | null>(null);
  useEffect(() => {
    let live = true;
    const load = () =>
      readBookMatter(folderName).then(
        (t) => live && setPage(matterPageOf(t)),
        () => live && setPage(matterPageOf(null)),
      );
    void load();
    const on = (e: Event) => {
      const d = (e as CustomEvent).detail;
      if (d === undefined || d === folderName || (isRecord(d) && d.folderName === folderName)) void load();
    };
    window.addEventListener(MATTER_SAVED, on);
    return () => {
      live = false;
      window.removeEventListener(MATTER_SAVED, on);
    };
  }, [folderName]);
  return page;
}

export function usePageLook(folderName: string, document: unknown): { geometry: PageGeometry; css: string; vars: Record<string, string> } {
  useLayoutEffect(ensurePageFonts, []);
  const matter = useMatterPage(folderName) ?? { bookPage: false, advanced: {}, calloutColors: undefined };
  const geometry = pageGeometry(matter.bookPage, matter.advanced);
  return { geometry, css: pageCss(document, matter, PAGE_SCOPE), vars: geometryVars(geometry) };
}
