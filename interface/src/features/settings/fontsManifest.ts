import { newUuid } from "../../shared/ids";
import type { UserFont, UserFontFiles, UserFontsManifest } from "../../bridge/commands";

export const FONT_STYLES: { id: keyof UserFontFiles; label: string }[] = [
  { id: "normal", label: "Regular" },
  { id: "bold", label: "Bold" },
  { id: "italics", label: "Italic" },
  { id: "bolditalics", label: "Bold italic" },
];

export function emptyManifest(): UserFontsManifest {
  return { version: 1, fonts: [] };
}

/** Reads the manifest text; anything unreadable counts as empty. Fonts of the wrong shape are skipped. */
export function parseFontsManifest(text: string | null | undefined): UserFontsManifest {
  if (typeof text !== "string" || !text) return emptyManifest();
  try {
    const v = JSON.parse(text) as { fonts?: unknown };
    if (!v || typeof v !== "object" || !Array.isArray(v.fonts)) return emptyManifest();
    const fonts: UserFont[] = [];
    for (const f of v.fonts as Record<string, unknown>[]) {
      if (!f || typeof f !== "object" || typeof f.id !== "string" || typeof f.label !== "string") continue;
      const files: UserFontFiles = {};
      const src = (f.files && typeof f.files === "object" ? f.files : {}) as Record<string, unknown>;
      for (const s of FONT_STYLES) if (typeof src[s.id] === "string" && src[s.id]) files[s.id] = src[s.id] as string;
      fonts.push({ id: f.id, label: f.label, version: 1, files });
    }
    return { version: 1, fonts };
  } catch {
    return emptyManifest();
  }
}

export function newFontId(): string {
  return "user-" + newUuid().slice(0, 8);
}

/** The extension of a chosen file, lower case, without the dot ("ttf" when there is none). */
export function fontExtension(path: string): string {
  const name = path.split(/[\\/]/).pop() ?? "";
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : "ttf";
}

/** The font format of a stored file, by its extension. */
export function fontFormat(name: string): "otf" | "woff" | "woff2" | "ttf" {
  const ext = fontExtension(name);
  return ext === "otf" || ext === "woff" || ext === "woff2" ? ext : "ttf";
}
