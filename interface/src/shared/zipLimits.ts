// Opening a zip that came from outside (a Word document, a zip of Markdown): the archive is
// refused before anything is unpacked when it lists too many entries, states more unpacked
// bytes than a book could need, or names an entry outside itself.
import type JSZip from "jszip";

export const ZIP_MAX_BYTES = 256 * 1024 * 1024;
export const ZIP_MAX_ENTRIES = 10_000;

export interface ZipRefusals {
  /** The archive can't be read at all (the reason follows). */
  unreadable: string;
  /** More unpacked bytes, or more entries, than allowed. */
  tooLarge: string;
  /** An entry named outside the archive. */
  badName: string;
}

/** True when the entry name stays inside the archive: no absolute path, drive, ".." or backslash climbing. */
export function safeEntryName(name: string): boolean {
  if (!name || name.startsWith("/") || name.startsWith("\\") || /^[a-z]:/i.test(name) || name.includes("\0")) return false;
  return !name.split(/[/\\]+/).some((p) => p === "..");
}

const stated = (f: JSZip.JSZipObject) => Number((f as unknown as { _data?: { uncompressedSize?: number } })._data?.uncompressedSize ?? 0) || 0;

/** The archive, once its entry count, stated size and names pass; throws the matching refusal text. */
export async function openOutsideZip(bytes: Uint8Array, refusals: ZipRefusals): Promise<JSZip> {
  const { default: JSZipLib } = await import("jszip");
  let zip: JSZip;
  try {
    zip = await JSZipLib.loadAsync(bytes);
  } catch (e) {
    throw `${refusals.unreadable}${e instanceof Error && e.message ? `: ${e.message}` : ""}`;
  }
  const entries = Object.values(zip.files);
  if (entries.length > ZIP_MAX_ENTRIES) throw refusals.tooLarge;
  if (entries.some((f) => !safeEntryName(f.name))) throw refusals.badName;
  if (entries.reduce((n, f) => n + stated(f), 0) > ZIP_MAX_BYTES) throw refusals.tooLarge;
  return zip;
}

/** Unpacks entries while keeping count of the bytes really produced (a stated size can lie). */
export class UnpackBudget {
  private used = 0;
  constructor(
    private readonly tooLarge: string,
    private readonly limit = ZIP_MAX_BYTES,
  ) {}

  async bytes(file: JSZip.JSZipObject): Promise<Uint8Array> {
    const data = await file.async("uint8array");
    this.used += data.length;
    if (this.used > this.limit) throw this.tooLarge;
    return data;
  }

  async text(file: JSZip.JSZipObject): Promise<string> {
    return new TextDecoder("utf-8").decode(await this.bytes(file));
  }
}
