// What a Word import says when a file is refused, and how its pictures are named in the HTML; the
// page and the Word import worker both read them here.
import type { ZipRefusals } from "../../shared/zipLimits";

export const WORD_REFUSALS: ZipRefusals = {
  unreadable: "This Word document can't be read.",
  reasonless: true,
  tooLarge: "This Word document is too large to import (more than 256 MB unpacked, or too many parts).",
  badName: "This Word document can't be read: it names a part outside itself.",
  tooLong: "This Word document is too long to import in one go (over 100,000 paragraphs or 20 million characters). Import one part at a time.",
};

export const PICTURE_PREFIX = "vernaco-picture:";
