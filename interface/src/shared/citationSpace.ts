// A citation stands apart from the word before it: "slowly (Harlow, 2019)", never "slowly(Harlow,
// 2019)". After a space, an opening bracket or quote, or at a line's start, none is added.
const ENDS_WORD = /[\p{L}\p{N}.,;:!?)\]}”’»]$/u;

/** Whether a citation placed right after this text needs a space put in front of it. */
export const citationNeedsSpace = (before: string): boolean => ENDS_WORD.test(before);
