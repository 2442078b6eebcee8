// The one check every link target passes before it reaches the editor's page or an export:
// web and mail addresses, or a place in the book itself. Nothing else (javascript:, data:,
// file: and the rest) is ever written as a link.

/** The book's own anchors: cross-reference targets and index marks. */
const OWN_ANCHOR = /^#(ref|idx)-[A-Za-z0-9_.-]{1,200}$/;
const OUTSIDE = /^(https?:\/\/[^\s<>"]+|mailto:[^\s<>"]+)$/i;

/** The target as it may be written, or null when it is refused. */
export function linkTarget(href: unknown): string | null {
  if (typeof href !== "string") return null;
  const h = href.trim();
  if (OWN_ANCHOR.test(h)) return h;
  return OUTSIDE.test(h) ? h : null;
}

/** What a typed address becomes: a bare "example.org" is a web address, an "a@b.c" a mail address. */
export function typedLinkTarget(typed: string): string | null {
  const t = typed.trim();
  if (!t) return null;
  if (/^[a-z][a-z0-9+.-]*:/i.test(t) || t.startsWith("#")) return linkTarget(t);
  if (/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(t)) return linkTarget("mailto:" + t);
  if (/^[^\s/]+\.[^\s/]+/.test(t)) return linkTarget("https://" + t);
  return null;
}
