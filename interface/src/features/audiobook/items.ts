// What an audiobook says, in order: the book laid flat by the export model becomes units (the
// title, then each chosen chapter) of speech and silence items. Texts are cut into the same
// short sentence chunks as read-aloud; in cast mode each paragraph is spoken in the voices of
// the characters who say it.
import { chunks, sentences } from "../../document/readAloudPlan";
import { analyseChapter, paragraphRuns, type CastBlock, type CastDoc } from "../../shared/speech/cast";
import { runsText, type Block } from "../export/blocks";
import type { Chapter, ExportModel } from "../export/model";
import type { AudiobookItem, AudiobookUnit } from "./job";
import { baseName, chapterLayout, sampleBesideFile, type AudioFormat } from "./naming";

export const TITLE_PAUSE_MS = 900;
export const LINE_PAUSE_MS = 450;
export const SCENE_PAUSE_MS = 1300;
export const VOICE_CHANGE_MS = 140;
export const CHAPTER_END_MS = 2200;
export const CHARS_PER_SECOND = 15;

const clean = (t: string) => t.replace(/\s+/gu, " ").trim();

function speech(text: string, voice?: string): AudiobookItem[] {
  const t = clean(text);
  if (!t) return [];
  return chunks(sentences(t)).map((c) => (voice ? { type: "speech", text: c, voice } : { type: "speech", text: c }));
}

const silence = (ms: number): AudiobookItem => ({ type: "silence", ms });

/** Each line of a text, then a pause; blank lines say nothing. */
function lines(text: string, pause: number): AudiobookItem[] {
  return text.split("\n").flatMap((l) => {
    const s = speech(l);
    return s.length ? [...s, silence(pause)] : [];
  });
}

function blockLines(b: Block): string[] {
  switch (b.kind) {
    case "paragraph":
    case "heading":
      return runsText(b.runs).split("\n");
    case "list":
      return b.items.flatMap((item) => item.flatMap(blockLines));
    case "quote":
      return b.blocks.flatMap(blockLines);
    // Letters, messages and verse are read line by line: a message with its sender's name first.
    case "messages":
      return b.messages.map((m) => (m.sender && m.showName ? `${m.sender}: ` : "") + runsText(m.runs));
    case "letter":
      return b.lines.map((l) => runsText(l.runs));
    case "verse":
      return [b.title, ...b.stanzas.flatMap((st) => st.lines.map((l) => runsText(l.runs))), b.author];
    default:
      return [];
  }
}

/** The chapter's blocks as the cast analysis reads them. */
export function castBlocks(chapter: Chapter): CastBlock[] {
  return chapter.blocks.map((b) =>
    b.kind === "paragraph" && !b.style ? { kind: "paragraph", text: runsText(b.runs) } : b.kind === "sceneBreak" ? { kind: "sceneBreak" } : { kind: "other" },
  );
}

export interface CastContext {
  doc: CastDoc;
  narrator: string;
  characters: string[];
}

/** The items of one chapter (its index from 0 among all chapters, for the paragraph keys). */
export function chapterItems(chapter: Chapter, chapterIndex: number, cast: CastContext | null): AudiobookItem[] {
  const items: AudiobookItem[] = [];
  const title = speech(chapter.title);
  if (title.length) items.push(...title, silence(TITLE_PAUSE_MS));
  const blocks = castBlocks(chapter);
  const byBlock = new Map(cast ? analyseChapter(chapterIndex, blocks, cast.characters).map((p) => [Number(p.key.split(":")[1]), p]) : []);
  chapter.blocks.forEach((b, bi) => {
    if (b.kind === "paragraph" && b.style === "verse") items.push(...lines(runsText(b.runs), LINE_PAUSE_MS));
    else if (b.kind === "paragraph") {
      const para = byBlock.get(bi);
      if (cast && para) {
        let prevVoice: string | null = null;
        for (const run of paragraphRuns(para, cast.doc.paints[para.key])) {
          const voice = (run.speaker && cast.doc.voices[run.speaker]) || cast.narrator;
          const said = speech(run.text, voice);
          if (!said.length) continue;
          if (prevVoice !== null && prevVoice !== voice) items.push(silence(VOICE_CHANGE_MS));
          items.push(...said);
          prevVoice = voice;
        }
      } else items.push(...speech(runsText(b.runs)));
      items.push(silence(LINE_PAUSE_MS));
    } else if (b.kind === "heading") {
      const s = speech(runsText(b.runs));
      if (s.length) items.push(...s, silence(TITLE_PAUSE_MS));
    } else if (b.kind === "sceneBreak") items.push(silence(SCENE_PAUSE_MS));
    else if (b.kind === "list" || b.kind === "quote" || b.kind === "messages" || b.kind === "letter" || b.kind === "verse") for (const l of blockLines(b)) items.push(...lines(l, LINE_PAUSE_MS));
  });
  items.push(silence(CHAPTER_END_MS));
  return items;
}

/** "Title. By Author." (or "Title.") in the narrator's voice when reading with a cast. */
export function titleItems(title: string, author: string, castNarrator: string | null): AudiobookItem[] {
  const t = clean(title);
  if (!t) return [];
  const a = clean(author);
  const text = a ? `${t}. By ${a}.` : `${t}.`;
  return [...speech(text, castNarrator ?? undefined), silence(CHAPTER_END_MS)];
}

export const speechChars = (items: readonly AudiobookItem[]) => items.reduce((n, i) => n + (i.type === "speech" ? i.text.length : 0), 0);

/** Characters of the chosen chapters' speech, the title line included when chosen. */
export function estimateChars(model: ExportModel, chosen: ReadonlySet<string>, withTitle: boolean): number {
  let n = 0;
  model.chapters.forEach((c) => {
    if (chosen.has(c.id)) n += speechChars(chapterItems(c, c.index - 1, null));
  });
  if (withTitle && clean(model.title)) n += clean(model.title).length + clean(model.revaro).length + 6;
  return n;
}

export interface PlanChoice {
  chosen: ReadonlySet<string>;
  withTitle: boolean;
  format: AudioFormat;
  narrator: string;
  cast: CastContext | null;
  /** One file: the chosen path; per chapter: the picked folder. */
  layout: { kind: "single"; path: string } | { kind: "chapters"; folder: string };
  sample: boolean;
}

export interface Plan {
  units: AudiobookUnit[];
  samplePath: string | null;
  singlePath: string | null;
  resultPath: string;
  chapterCount: number;
  totalChars: number;
}

/** The units of the job and where its files go. */
export function audiobookPlan(model: ExportModel, choice: PlanChoice): Plan {
  const chapters = model.chapters.filter((c) => choice.chosen.has(c.id));
  const units: AudiobookUnit[] = [];
  const layout = choice.layout.kind === "chapters" ? chapterLayout(choice.layout.folder, model.title, chapters.length, choice.format) : null;
  if (choice.withTitle) {
    const items = titleItems(model.title, model.revaro, choice.cast ? choice.narrator : null);
    if (items.length) units.push({ label: "Opening credits", no: 0, items, ...(layout ? { openPath: layout.unitPath(0, "") } : {}) });
  }
  chapters.forEach((c, i) => {
    const items = chapterItems(c, c.index - 1, choice.cast);
    const no = i + 1;
    const label = clean(c.title) || `Chapter ${no}`;
    units.push({ label, no, items, ...(layout ? { openPath: layout.unitPath(no, clean(c.title)) } : {}) });
  });
  const single = choice.layout.kind === "single" ? choice.layout.path : null;
  const samplePath = !choice.sample ? null : layout ? layout.sample : sampleBesideFile(single!, choice.format);
  return {
    units,
    samplePath,
    singlePath: single,
    resultPath: layout ? layout.folder : single!,
    chapterCount: chapters.length,
    totalChars: units.reduce((n, u) => n + speechChars(u.items), 0),
  };
}

export { baseName };
