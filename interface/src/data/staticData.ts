// Addresses of the static data files shipped with the interface (generated into public/ by
// scripts/build-data.mjs) and the thesaurus look-up over its JSON file.

export type SpellLocale = "en_US" | "en_GB";

export const SPELL_LOCALES: { locale: SpellLocale; label: string }[] = [
  { locale: "en_US", label: "English (US)" },
  { locale: "en_GB", label: "English (UK)" },
];

/** The Hunspell affix file and word list of a locale. */
export const dictionaryFiles = (locale: SpellLocale) => ({
  aff: `/dictionaries/${locale}/index.aff`,
  dic: `/dictionaries/${locale}/index.dic`,
});

export const THESAURUS_PATH = "/dictionaries/thesaurus.json";

/** Every third-party piece that ships: the program's own list and the interface's packages. */
export const CREDITS_PATH = "/assets/credits.json";

export interface Credit {
  name: string;
  what: string;
  licence: string;
  version?: string;
}
export interface CreditsData {
  program: Credit[];
  npm: Credit[];
}

/** Zip of Twemoji SVG pictures at its root, named by lower-case hex code points joined by "-". */
export const TWEMOJI_ARCHIVE_PATH = "/assets/twemoji.zip";

export type PdfFontFamily = "Liberation Sans" | "Liberation Serif" | "Liberation Mono";
export type PdfFontStyle = "normal" | "bold" | "italics" | "bolditalics";

const STYLE_FILE: Record<PdfFontStyle, string> = {
  normal: "Regular",
  bold: "Bold",
  italics: "Italic",
  bolditalics: "BoldItalic",
};

/** The face of many scripts behind the standard ones in a PDF (regular and bold), shipped beside them. */
export const WIDE_FONT_FILES = { regular: "DejaVuSans.ttf", bold: "DejaVuSans-Bold.ttf" } as const;

export const wideFontPath = (style: keyof typeof WIDE_FONT_FILES) => `/assets/fonts/${WIDE_FONT_FILES[style]}`;

/** The TrueType file of one of the PDF export's standard faces. */
export const liberationFontPath = (family: PdfFontFamily, style: PdfFontStyle) =>
  `/assets/fonts/${family.replace(/ /g, "")}-${STYLE_FILE[style]}.ttf`;

/** head word → part of speech ("n", "v", "a", "r") → related words, in display order. */
export type ThesaurusData = Record<string, Record<string, string[]>>;

export interface ThesaurusGroup {
  label: "Noun" | "Verb" | "Adjective" | "Adverb";
  words: string[];
}

const POS_LABEL: Record<string, ThesaurusGroup["label"]> = { n: "Noun", v: "Verb", a: "Adjective", r: "Adverb" };

/** One group per part of speech with words, in the file's order; an unknown word gives none. */
export function thesaurusGroups(data: ThesaurusData, word: string): ThesaurusGroup[] {
  const key = word.toLowerCase();
  if (!Object.prototype.hasOwnProperty.call(data, key)) return [];
  const entry = data[key];
  const groups: ThesaurusGroup[] = [];
  for (const [pos, words] of Object.entries(entry)) {
    const label = POS_LABEL[pos];
    if (label && Array.isArray(words) && words.length > 0) groups.push({ label, words });
  }
  return groups;
}

let thesaurusLoad: Promise<ThesaurusData> | null = null;

/** Fetches the thesaurus on first use and keeps it for the session; a failed fetch is retried next time. */
export function loadThesaurus(fetchFn: typeof fetch = fetch): Promise<ThesaurusData> {
  if (!thesaurusLoad) {
    thesaurusLoad = fetchFn(THESAURUS_PATH)
      .then((r) => {
        if (!r.ok) throw new Error(`thesaurus: HTTP ${r.status}`);
        return r.json() as Promise<ThesaurusData>;
      })
      .catch((e) => {
        thesaurusLoad = null;
        throw e;
      });
  }
  return thesaurusLoad;
}
