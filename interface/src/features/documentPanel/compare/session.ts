// One comparison of an edited Word file with the book, on the book as stored right now: what it
// would bring in, and bringing it in (the comments document first, then every changed scene).
import { listResearchEntries, readAllScenes, readBookMatter as readMatterText, readManifest, type BookManifest, type DocNode, type SceneFile } from "../../../bridge/commands";
import { readBookMatter } from "../../../document/bookMatter";
import { buildExportModel } from "../../export/model";
import { generatedTexts, type Generated } from "./generated";
import { flushPendingSaves } from "../../../shared/pendingSaves";
import { pacer, yieldToPage } from "../../../shared/yieldToPage";
import { commentsDoc, openCommentsDoc, type CommentsDoc } from "../../../document/notesSync";
import { threadsOf } from "../../../document/commentThreads";
import { normalizeDoc, sceneProblem } from "../../../document/chapterDoc";
import { schemaFor, schemaKindFor } from "../../../document/schema";
import { sourceOf, type Source } from "../../../shared/numbering";
import { applyPlanInTurns, type Outcome } from "./apply";
import { bookTextInTurns, type BookText, type BookUnit } from "./bookText";
import { bookFormulaForm, formulaForm } from "./ommlTex";
import { mathmlMeaning, texMeaning } from "./formulaMeaning";
import type { PlanInput } from "./plan";
import { planInWorker, readyPlanWorker } from "./planJob";
import { readyZipReader } from "../../../shared/outsideZip";
import { withMathml } from "../../../document/equations/typeset";
import { readWordFile, type WordFile } from "./wordFile";

export const COMMENTS_UNREADABLE = "The book's comments can't be read, so nothing was brought in.";

export interface WordInput {
  name: string;
  bytes: Uint8Array;
}

/** Starts what a comparison needs ahead of it: the worker reading the file, and the one comparing (which warms up). */
export function prepareComparison() {
  readyZipReader();
  readyPlanWorker();
}

/** Works out what the file would change in the book as it is stored now; writes nothing. */
export async function compareWithBook(folderName: string, file: WordInput, now = new Date()): Promise<Outcome> {
  prepareComparison();
  // This module may only just have loaded, in a long task of its own.
  await yieldToPage();
  // The book is read while the file is: both mostly wait on other threads.
  const stored = readStored(folderName);
  stored.catch(() => {});
  const word = await readWordFile(file.bytes);
  const { manifest, all, sources, current, matterText } = await stored;
  const schema = schemaFor(schemaKindFor(manifest.bookType));
  const scenes = new Map<string, SceneFile>();
  const pace = pacer();
  // A scene this version can't read is neither compared nor written; the others are read as the
  // editor opens them, so the book's text and the changes find the same blocks.
  for (const s of all ?? []) {
    if (sceneProblem(s.scene, schema) === null) scenes.set(s.sceneId, { ...s.scene, doc: normalizeDoc(s.scene.doc as DocNode, schema) });
    await pace();
  }
  const docs = new Map([...scenes].map(([id, s]) => [id, s.doc as unknown]));
  const text = await bookTextInTurns(manifest, docs, sources);
  await pace();
  const generated = matterOfExport(manifest, docs, matterText, sources, now);
  await pace();
  const plan = await planInWorker(await planInput(text, word, generated));
  return applyPlanInTurns({ schema, scenes, text, ctx: text.ctx, plan, word, fileName: file.name, threads: threadsOf(current), now });
}

/** The book as stored once every pending save is in: its manifest, scenes, sources and comments. */
async function readStored(folderName: string) {
  const failures = await flushPendingSaves();
  if (failures.length) throw failures[0];
  const sources = listResearchEntries(folderName).then(
    (list) => (list ?? []).map(sourceOf).filter((s): s is Source => !!s),
    () => [],
  );
  const comments = readComments(folderName);
  comments.catch(() => {});
  // A book without a matter document exports with the defaults, as it reads here.
  const matterText = readMatterText(folderName).catch(() => null);
  const [manifest, all] = await Promise.all([readManifest(folderName), readAllScenes(folderName)]);
  return { manifest, all, sources: await sources, current: await comments, matterText: await matterText };
}

/**
 * What the book's export writes around its words, from the same model every export is built
 * from: the pages it would print (part pages included) with the book's pictures left out.
 */
export function matterOfExport(manifest: BookManifest, scenes: Map<string, unknown>, matterText: string | null, sources: Source[], now = new Date()): Generated {
  const model = buildExportModel({ manifest, scenes, matter: readBookMatter(matterText), purpose: "print", pictures: new Map(), sources, year: now.getFullYear() });
  return generatedTexts(model);
}

async function readComments(folderName: string): Promise<CommentsDoc | null> {
  const comments = openCommentsDoc(folderName);
  const temp = comments ? null : commentsDoc(folderName);
  try {
    return await (comments ?? temp)!.ready();
  } finally {
    temp?.dispose();
  }
}

/**
 * What the plan compares: both sides' texts, and the forms their formulas compare by when the
 * file holds any. A formula compares by what it means (the typesetter's reading of it, brought to
 * one normal form), and by its TeX read back from Word maths as before; one the book can't set is
 * written out as its TeX in the export, and compares by that. A formula of the file whose TeX the
 * typesetter refuses can't be read (and is set so in `word`), so accepting a change never puts a
 * broken formula in the book.
 */
export async function planInput(text: BookText, word: WordFile, generated?: Generated): Promise<PlanInput> {
  const wordForms = await Promise.all(
    word.paragraphs.map(async (p) => {
      if (!p.formulas.length) return [];
      const forms = await Promise.all(
        p.formulas.map(async (tex, i) => {
          const out = [texMeaning(p.formulaTexts?.[i] ?? "")];
          if (tex === null) return { tex, out };
          const set = await withMathml(tex, false).catch(() => ({ error: "" }));
          if ("error" in set) return { tex: null, out };
          const meaning = mathmlMeaning(set.mathml);
          return { tex, out: [...out, "o:" + formulaForm(tex), ...(meaning ? [meaning] : [])] };
        }),
      );
      p.formulas = forms.map((f) => f.tex);
      return forms.map((f) => f.out);
    }),
  );
  return {
    book: await withFormulaForms(text.units, word.paragraphs.some((p) => p.formulas.length > 0)),
    code: [...text.code],
    boxLabels: [...text.boxLabels],
    chapterTitles: text.chapterTitles,
    word: word.paragraphs.map((p, i) => ({ text: p.text, style: p.style, formulas: wordForms[i], ...(p.pictures || p.inTable ? { figure: true } : {}) })),
    ...(generated ? { generated } : {}),
  };
}

async function withFormulaForms(units: BookUnit[], wanted: boolean): Promise<PlanInput["book"]> {
  if (!wanted) return units.map((u) => ({ text: u.text, kind: u.kind, chapter: u.chapter }));
  const forms = new Map<string, Promise<string[]>>();
  const formOf = (tex: string, display: boolean) => {
    const key = `${display ? "d" : "i"} ${tex}`;
    let f = forms.get(key);
    if (!f) {
      f = withMathml(tex, display).then(
        (r) => {
          const meaning = "error" in r ? null : mathmlMeaning(r.mathml);
          return ["o:" + bookFormulaForm(tex, display, "error" in r ? "" : r.mathml), meaning ?? texMeaning(tex)];
        },
        () => ["o:" + bookFormulaForm(tex, display, ""), texMeaning(tex)],
      );
      forms.set(key, f);
    }
    return f;
  };
  return Promise.all(
    units.map(async (u) => ({
      text: u.text,
      kind: u.kind,
      chapter: u.chapter,
      ...(u.formulas.length ? { formulas: await Promise.all(u.formulas.map((f) => formOf(f.tex, f.display))) } : {}),
    })),
  );
}

/** Compares again on fresh data and stores the outcome; returns what was brought in. */
export async function bringIn(
  folderName: string,
  file: WordInput,
  writeScene: (scene: SceneFile) => Promise<unknown>,
): Promise<Outcome> {
  const outcome = await compareWithBook(folderName, file);
  if (outcome.threads.length || outcome.replies.length) {
    const live = openCommentsDoc(folderName);
    const doc = live ?? commentsDoc(folderName);
    try {
      const ok = await doc.update((d) => {
        const threads = d.threads.map((t) => {
          const mine = outcome.replies.filter((r) => r.thread === t.id).map((r) => r.reply);
          if (!mine.length) return t;
          const replies = Array.isArray(t.replies) ? t.replies : [];
          return { ...t, replies: [...replies, ...mine] };
        });
        return { ...d, threads: [...threads, ...outcome.threads.map((t) => ({ ...t }))] };
      });
      if (!ok) throw COMMENTS_UNREADABLE;
      await doc.flush();
    } finally {
      if (!live) doc.dispose();
    }
  }
  for (const scene of outcome.scenes) await writeScene(scene);
  return outcome;
}
