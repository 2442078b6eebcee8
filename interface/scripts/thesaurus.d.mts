export declare const THESAURUS_POS: readonly ["n", "v", "a", "r"];
export declare const MAX_RELATED: number;
export declare function wordnetFileName(pos: string): string;
export declare function parseWordnetData(text: string): Map<string, string[]>;
export declare function parseWordnetIndex(text: string): [string, string[]][];
export declare function buildThesaurus(
  sources: Partial<Record<"n" | "v" | "a" | "r", { index: string; data: string }>>,
): Record<string, Record<string, string[]>>;
