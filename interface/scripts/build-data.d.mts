export interface CreditEntry {
  name: string;
  what: string;
  licence: string;
  version?: string;
}
export declare const SHIPPED_DATA: Record<string, { what: string; licence?: string }>;
export declare function buildCredits(
  lock: { packages?: Record<string, { version?: string; license?: string; dev?: boolean; devOptional?: boolean; optional?: boolean; os?: string[]; cpu?: string[] }> },
  thirdParty: { entries: { name: string; what: string; licence: string }[] },
  describe: (path: string) => string | null,
): { program: CreditEntry[]; npm: CreditEntry[] };
/** The npm package a delivered typeface of the catalogue ships from. */
export declare function typefacePackage(t: { id: string; package?: string }): string;
