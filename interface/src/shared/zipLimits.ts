// Opening a zip that came from outside (a Word document, a zip of Markdown): the archive is
// refused before anything is unpacked when it lists too many entries, states more unpacked
// bytes than a book could need, or names an entry outside itself; entries are then unpacked
// against a count of the bytes they really give, since a stated size can lie.
import type JSZip from "jszip";
import { XmlSqueezer } from "./xmlSqueeze";
import { ContentCount, ContentTooLarge } from "./importLimits";

export const ZIP_MAX_BYTES = 256 * 1024 * 1024;
export const ZIP_MAX_ENTRIES = 10_000;

export interface ZipRefusals {
  /** The archive can't be read at all (the zip library's reason follows unless `reasonless`). */
  unreadable: string;
  /** The unreadable text stands alone, without the library's own wording after it. */
  reasonless?: boolean;
  /** More unpacked bytes, or more entries, than allowed. */
  tooLarge: string;
  /** An entry named outside the archive. */
  badName: string;
  /** More paragraphs, elements or text in its XML than a document may hold (the `tooLarge` text when not given). */
  tooLong?: string;
}

/** True when the entry name stays inside the archive: no absolute path, drive, ".." or backslash climbing. */
export function safeEntryName(name: string): boolean {
  if (!name || name.startsWith("/") || name.startsWith("\\") || /^[a-z]:/i.test(name) || name.includes("\0")) return false;
  return !name.split(/[/\\]+/).some((p) => p === "..");
}

/**
 * The entry a path names inside a zip, seen from the entry folder `folder`: a path starting with
 * "/" starts at the archive's root, "." and empty pieces drop out, ".." goes up a folder. Null when
 * the path climbs out of the archive; "" when it names the root itself. With `backslash`, a
 * backslash parts folders too, as in paths written on Windows.
 */
export function zipEntryPath(folder: string, path: string, o: { backslash?: boolean } = {}): string | null {
  const pieces = (path.startsWith("/") ? [] : folder.split("/").filter(Boolean)).concat(path.split(o.backslash ? /[/\\]+/ : "/"));
  const out: string[] = [];
  for (const p of pieces) {
    if (!p || p === ".") continue;
    if (p === "..") {
      if (!out.length) return null;
      out.pop();
    } else out.push(p);
  }
  return out.join("/");
}

const stated = (f: JSZip.JSZipObject) => Number((f as unknown as { _data?: { uncompressedSize?: number } })._data?.uncompressedSize ?? 0) || 0;

/**
 * The archive read with the zip library given (the page loads it on first use, the zip worker holds
 * it), once its entry count, stated size and names pass; throws the matching refusal text.
 */
export async function openZipWith(JSZipLib: typeof JSZip, bytes: Uint8Array, refusals: ZipRefusals): Promise<JSZip> {
  let zip: JSZip;
  try {
    zip = await JSZipLib.loadAsync(bytes);
  } catch (e) {
    throw refusals.reasonless ? refusals.unreadable : `${refusals.unreadable}${e instanceof Error && e.message ? `: ${e.message}` : ""}`;
  }
  const entries = Object.values(zip.files);
  if (entries.length > ZIP_MAX_ENTRIES) throw refusals.tooLarge;
  if (entries.some((f) => !safeEntryName(f.name))) throw refusals.badName;
  if (entries.reduce((n, f) => n + stated(f), 0) > ZIP_MAX_BYTES) throw refusals.tooLarge;
  return zip;
}

interface UnpackStream {
  on(event: "data", fn: (piece: Uint8Array) => void): UnpackStream;
  on(event: "error" | "end", fn: () => void): UnpackStream;
  pause(): UnpackStream;
  resume(): UnpackStream;
}

/**
 * Unpacks entries while keeping count of the bytes really produced: each piece is counted as it
 * comes out of the inflater, and unpacking stops at the first piece over the limit, so an entry
 * that lies about its size is never inflated whole. A damaged entry gives the unreadable text.
 */
export class UnpackBudget {
  private used = 0;
  /** What the XML entries unpacked so far hold, together. */
  private readonly content = new ContentCount();
  constructor(
    private readonly refusals: Pick<ZipRefusals, "tooLarge" | "unreadable" | "tooLong">,
    private readonly limit = ZIP_MAX_BYTES,
  ) {}

  /**
   * The entry's bytes when it unpacks to at most `max` of them; null (inflating stopped there)
   * when it gives more.
   */
  bytesUpTo(file: JSZip.JSZipObject, max: number): Promise<Uint8Array | null> {
    const pieces: Uint8Array[] = [];
    return this.unpack(file, (piece) => pieces.push(piece), max).then((size) => (size === null ? null : joined(pieces, size)));
  }

  bytes(file: JSZip.JSZipObject): Promise<Uint8Array> {
    const pieces: Uint8Array[] = [];
    return this.unpack(file, (piece) => pieces.push(piece)).then((size) => joined(pieces, size!));
  }

  /**
   * The entry as XML text without the white space between its elements, squeezed as it is
   * unpacked, so what is held is in proportion to its text; a document type gives the unreadable text.
   * Its paragraphs, elements and text count, with those of the entries before it, against what a
   * document may hold: past that, unpacking stops with the `tooLong` text.
   */
  xml(file: JSZip.JSZipObject): Promise<string> {
    const decoder = new TextDecoder("utf-8");
    const squeezer = new XmlSqueezer(this.content);
    let first = true;
    const take = (s: string) => {
      // A byte-order mark, when there is one, is left out.
      if (first && s) {
        first = false;
        if (s.charCodeAt(0) === 0xfeff) s = s.slice(1);
      }
      squeezer.push(s);
    };
    return this.unpack(file, (piece) => take(decoder.decode(piece, { stream: true }))).then(() => {
      try {
        take(decoder.decode());
        return squeezer.text();
      } catch (e) {
        throw e instanceof ContentTooLarge ? (this.refusals.tooLong ?? this.refusals.tooLarge) : this.refusals.unreadable;
      }
    });
  }

  /** Unpacks the entry, handing each piece on as it comes; resolves with its size, or null past `max`. */
  private unpack(file: JSZip.JSZipObject, onPiece: (piece: Uint8Array) => void, max = Infinity): Promise<number | null> {
    return new Promise((resolve, reject) => {
      let size = 0;
      let over = false;
      const refuse = (text: string) => {
        over = true;
        stream.pause();
        reject(text);
      };
      // The typings leave out the streaming reader the library has.
      const stream = (file as unknown as { internalStream(type: "uint8array"): UnpackStream }).internalStream("uint8array");
      stream
        .on("data", (piece: Uint8Array) => {
          if (over) return;
          size += piece.length;
          if (this.used + size > this.limit) return refuse(this.refusals.tooLarge);
          if (size > max) {
            over = true;
            stream.pause();
            this.used += size;
            return resolve(null);
          }
          try {
            onPiece(piece);
          } catch (e) {
            // Too much in it, or a document type in XML.
            refuse(e instanceof ContentTooLarge ? (this.refusals.tooLong ?? this.refusals.tooLarge) : this.refusals.unreadable);
          }
        })
        .on("error", () => {
          if (!over) reject(this.refusals.unreadable);
          over = true;
        })
        .on("end", () => {
          if (over) return;
          this.used += size;
          resolve(size);
        })
        .resume();
    });
  }

  async text(file: JSZip.JSZipObject): Promise<string> {
    return new TextDecoder("utf-8").decode(await this.bytes(file));
  }
}

function joined(pieces: Uint8Array[], size: number): Uint8Array {
  const out = new Uint8Array(size);
  let at = 0;
  for (const p of pieces) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
