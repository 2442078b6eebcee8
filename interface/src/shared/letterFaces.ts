// The per-letter choice of face in a PDF: text is cut where the face changes, each letter set in
// the first file of its chain that has it, so no letter a page shows is lost in print. The book's
// pages and the cover's search text both cut their text here.
import { inRanges } from "../data/typefaces";

/** A font file letters are looked for in: the letters it may hold (all when null). */
export interface LetterSource {
  bytes: Uint8Array;
  ranges: [number, number][] | null;
  /** The user's own font, whose failure to load is reported by its name. */
  user?: boolean;
}

/** An embedded face: the letters its file holds. */
export interface LetterFace {
  chars: Set<number>;
}

/** Text in one face. */
export interface LetterPiece<F extends LetterFace> {
  face: F;
  text: string;
}

/** A combining mark: it stays in its letter's face where that face has it. */
const MARK = /^\p{M}$/u;

/**
 * Text cut where the face changes: each letter in the chain's first file that has it, a combining
 * mark with the letter before it where that face has the mark; a letter no file has becomes a
 * question mark in `first`. `embed` gives a file's face (each file embedded once by its owner).
 */
export async function letterPieces<F extends LetterFace>(text: string, chain: readonly LetterSource[], embed: (src: LetterSource) => Promise<F>, first: F): Promise<LetterPiece<F>[]> {
  let whole = true;
  for (const ch of text)
    if (!first.chars.has(ch.codePointAt(0)!)) {
      whole = false;
      break;
    }
  if (whole) return [{ face: first, text }];
  const out: LetterPiece<F>[] = [];
  for (const ch of text) {
    const cp = ch.codePointAt(0)!;
    const prev = out[out.length - 1];
    let face: F | null = prev && MARK.test(ch) && prev.face.chars.has(cp) ? prev.face : null;
    for (let i = 0; !face && i < chain.length; i++) {
      if (chain[i].ranges && !inRanges(chain[i].ranges!, cp)) continue;
      const f = await embed(chain[i]);
      if (f.chars.has(cp)) face = f;
    }
    const letter = face ? ch : "?";
    face ??= first;
    if (prev && prev.face === face) prev.text += letter;
    else out.push({ face, text: letter });
  }
  return out;
}
