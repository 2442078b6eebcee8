// Turning a comparison plan into the book's own marks: deletions and insertions proposed as
// suggestions by the Word file's authors, new paragraphs proposed whole, and the file's comments
// as threads pinned to their words. Nothing here writes; the caller stores what comes back.
import type { Mark, Node as PMNode, Schema } from "@tiptap/pm/model";
import { EditorState, type Transaction } from "@tiptap/pm/state";
import type { DocNode, SceneFile } from "../../../bridge/commands";
import { cleanDoc, readStoredDoc } from "../../../document/chapterDoc";
import { countWords } from "../../../shared/wordCount";
import type { Thread } from "../../../document/commentThreads";
import { newUuid } from "../../../shared/ids";
import { formulaSuggestion, newFormulaSuggestion } from "../../../document/suggestions";
import { atOnce, inTurns } from "../../../shared/yieldToPage";
import type { BookText } from "./bookText";
import { inlineText, type InlineContext } from "./bookText";
import type { Plan } from "./plan";
import type { WordFile } from "./wordFile";
import { FIGURE_TYPES } from "../../../shared/nodeKinds";

export const QUOTE_MAX = 200;
export const FORMULA_UNREADABLE = "This formula was changed in the Word file, but its new form can't be read back, so the book keeps its own. Change it here by hand if the change is wanted.";

export interface Counts {
  reworded: number;
  added: number;
  removed: number;
  comments: number;
}

export interface Outcome {
  counts: Counts;
  /** Every scene that changes, with its new document and word count. */
  scenes: SceneFile[];
  /** Threads to append to the comments document. */
  threads: Thread[];
  /** Replies to add to threads already in the comments document. */
  replies: { thread: string; reply: Thread["replies"][number] }[];
}

/** The author of changes coming from a file: its name without ".docx". */
export const fileAuthor = (fileName: string) => {
  const base = fileName.split(/[/\\]/).pop() ?? fileName;
  return base.replace(/\.docx$/i, "") || "Word";
};

interface Segment {
  start: number;
  end: number;
  pos: number;
  node: PMNode;
}

/** Where the content of the block at this path begins, and the block. */
function blockAt(doc: PMNode, path: number[]): { pos: number; node: PMNode } {
  let pos = 0;
  let node = doc;
  for (const i of path) {
    for (let j = 0; j < i; j++) pos += node.child(j).nodeSize;
    node = node.child(i);
    pos += 1;
  }
  return { pos, node };
}

/**
 * Where a paragraph goes in beside the block at `path` (before it when `ahead`): a paragraph that
 * stands outside any table in the file goes beside the table the block is in, not into its cell;
 * and it goes past as many of the figures next to that spot as the file shows pictures between.
 */
function placeBeside(doc: PMNode, path: number[], ahead: boolean, outsideTables: boolean, figures: number): number {
  // The blocks along the path, each with the position before it and its place in its parent.
  const along: { pos: number; node: PMNode; parent: PMNode; index: number }[] = [];
  let pos = 0;
  let node = doc;
  for (const i of path) {
    let at = pos;
    for (let j = 0; j < i; j++) at += node.child(j).nodeSize;
    along.push({ pos: at, node: node.child(i), parent: node, index: i });
    pos = at + 1;
    node = node.child(i);
  }
  const table = outsideTables ? along.findIndex((x) => x.node.type.name === "table") : -1;
  const level = along[table >= 0 ? table : along.length - 1];
  const step = ahead ? -1 : 1;
  let spot = ahead ? level.pos : level.pos + level.node.nodeSize;
  for (let k = level.index + step; figures > 0 && k >= 0 && k < level.parent.childCount && FIGURE_TYPES.has(level.parent.child(k).type.name); k += step, figures--) {
    spot += step * level.parent.child(k).nodeSize;
  }
  return spot;
}

/** The block's inline pieces with the stretch of its read text each gives. */
function segments(block: PMNode, start: number, read: (n: PMNode) => string): Segment[] {
  const out: Segment[] = [];
  let offset = 0;
  let pos = start;
  block.forEach((child) => {
    const t = read(child);
    out.push({ start: offset, end: offset + t.length, pos, node: child });
    offset += t.length;
    pos += child.nodeSize;
  });
  return out;
}

/** Document ranges covering read-text offsets from..to (an atom touched counts whole). */
function rangesOf(segs: Segment[], from: number, to: number): [number, number][] {
  const out: [number, number][] = [];
  for (const s of segs) {
    if (s.end <= from || s.start >= to || s.end === s.start) continue;
    if (s.node.isText) out.push([s.pos + Math.max(from, s.start) - s.start, s.pos + Math.min(to, s.end) - s.start]);
    else out.push([s.pos, s.pos + s.node.nodeSize]);
  }
  return out;
}

/** Where text inserted at read-text offset `at` goes, and the piece it follows (for its look). */
function insertPoint(segs: Segment[], at: number, contentStart: number): { pos: number; near: PMNode | null } {
  let hit: Segment | null = null;
  for (const s of segs) {
    if (s.end > s.start && s.start < at && at <= s.end) hit = s;
    if (s.start >= at && s.end > s.start) break;
  }
  if (!hit) {
    const first = segs.find((s) => s.end > s.start) ?? null;
    return { pos: first ? first.pos : contentStart, near: first?.node ?? null };
  }
  return { pos: hit.node.isText ? hit.pos + at - hit.start : hit.pos + hit.node.nodeSize, near: hit.node };
}

export interface ApplyInput {
  schema: Schema;
  /** The scenes as stored; each is read as the editor opens it before it changes. */
  scenes: Map<string, SceneFile>;
  /** The book's text, from the same documents. */
  text: BookText;
  ctx: InlineContext;
  plan: Plan;
  word: WordFile;
  fileName: string;
  threads: Thread[];
  now: Date;
}

export function applyPlan(input: ApplyInput): Outcome {
  return atOnce(applySteps(input));
}

/** applyPlan, giving the page a turn between changes and between scenes (after `sliceMs` of work): a long book has many. */
export function applyPlanInTurns(input: ApplyInput, sliceMs?: number): Promise<Outcome> {
  return inTurns(applySteps(input), sliceMs);
}

function* applySteps(input: ApplyInput): Generator<void, Outcome, void> {
  const { schema, plan, word, text, ctx } = input;
  const now = input.now.toISOString();
  const fallback = fileAuthor(input.fileName);
  const authorOf = (w: number | null) => (w !== null ? word.paragraphs[w]?.authors[0] : undefined) ?? fallback;
  const mark = (type: "suggestionInsert" | "suggestionDelete", author: string, suggestionId = newUuid()): Mark =>
    schema.marks[type].create({ suggestionId, revaroId: "word:" + author, revaroName: author, createdAt: now });
  const del = schema.marks.suggestionDelete;
  const isDeleted = (n: PMNode) => n.marks.some((m) => m.type === del);
  const readOld = (n: PMNode) => inlineText(n.toJSON() as DocNode, ctx);
  // After the changes: the text a reader of the Word file sees (proposed insertions included).
  const readNew = (n: PMNode) => (isDeleted(n) ? "" : n.isText ? (n.text ?? "") : readOld(n));

  const states = new Map<string, { tr: Transaction }>();
  const trOf = (sceneId: string): Transaction | null => {
    let s = states.get(sceneId);
    if (!s) {
      const file = input.scenes.get(sceneId);
      if (!file) return null;
      s = { tr: EditorState.create({ doc: readStoredDoc(file.doc as DocNode, schema) }).tr };
      states.set(sceneId, s);
    }
    return s.tr;
  };
  // Block positions are taken on each scene's original document and mapped through what came before.
  const origin = (sceneId: string, path: number[]) => {
    const tr = trOf(sceneId);
    return tr ? { tr, ...blockAt(tr.docs[0] ?? tr.doc, path) } : null;
  };

  // Word paragraph → the book block that holds its words after the changes.
  const home = new Map<number, { sceneId: string; path: number[]; insertedAt?: number; steps?: number }>();
  for (const [b, w] of plan.pairs) home.set(w, { sceneId: text.units[b].sceneId, path: text.units[b].path });

  // Book units changed in their words or formulas: each counts once as reworded.
  const changedUnits = new Set<number>();
  for (const e of plan.edits) {
    yield;
    const unit = text.units[e.book];
    const o = origin(unit.sceneId, unit.path);
    if (!o) continue;
    const segs = segments(o.node, o.pos, readOld);
    const author = authorOf(e.word);
    let changed = false;
    for (const edit of e.edits) {
      if (edit.to > edit.from) {
        const m = mark("suggestionDelete", author);
        for (const [a, z] of rangesOf(segs, edit.from, edit.to)) {
          o.tr.addMark(o.tr.mapping.map(a), o.tr.mapping.map(z, -1), m);
          changed = true;
        }
      }
      if (edit.text) {
        const at = insertPoint(segs, edit.to, o.pos);
        const look = (at.near?.marks ?? []).filter((m) => m.type.name === "bold" || m.type.name === "italic");
        o.tr.insert(o.tr.mapping.map(at.pos), schema.text(edit.text, [...look, mark("suggestionInsert", author)]));
        changed = true;
      }
    }
    if (changed) changedUnits.add(e.book);
  }

  // A formula edited in Word: the book's is proposed for deletion and the edited one, as TeX, for
  // insertion beside it; a displayed one (a block, which carries no marks) holds the edited one
  // as its proposed formula. One that can't be read back stays as it is with a comment saying so.
  const threads: Thread[] = [];
  const noteOn = (unit: (typeof text.units)[number], book: string, body: string, author: string, range: [number, number] | null) => {
    // Compared again after bringing it in: said once is enough.
    if (input.threads.some((t) => t.revaroName === author && t.body === body && t.quote === book)) return;
    const thread: Thread = { id: newUuid(), quote: book, revaroId: "word:" + author, revaroName: author, body, createdAt: now, resolved: false, replies: [] };
    const tr = trOf(unit.sceneId);
    if (tr && range) tr.addMark(tr.mapping.map(range[0]), tr.mapping.map(range[1], -1), schema.marks.comment.create({ commentId: thread.id }));
    threads.push(thread);
  };
  for (const f of plan.formulas) {
    const unit = text.units[f.book];
    const theirs = word.paragraphs[f.word]?.formulas[f.index];
    const author = authorOf(f.word);
    const book = unit.formulas[f.index]?.tex ?? "";
    if (theirs === undefined) continue;
    if (unit.kind === "equation" && theirs === null) {
      noteOn(unit, book, FORMULA_UNREADABLE, author, null);
      continue;
    }
    const o = origin(unit.sceneId, unit.path);
    if (!o) continue;
    if (unit.kind === "equation") {
      // Compared again after bringing it in: already proposed.
      if (theirs === null || formulaSuggestion(o.node)?.tex === theirs) continue;
      o.tr.setNodeAttribute(o.tr.mapping.map(o.pos - 1), "suggested", newFormulaSuggestion(theirs, { id: "word:" + author, name: author }, input.now));
      changedUnits.add(f.book);
      continue;
    }
    const atom = segments(o.node, o.pos, readOld).filter((sg) => sg.node.type.name === "inlineEquation" && sg.end > sg.start)[f.index];
    if (!atom) continue;
    const range: [number, number] = [atom.pos, atom.pos + atom.node.nodeSize];
    if (theirs === null) {
      noteOn(unit, book, FORMULA_UNREADABLE, author, range);
      continue;
    }
    // One change: the old formula and the new one are accepted or rejected together, and the
    // Review panel shows them side by side.
    const id = newUuid();
    o.tr.addMark(o.tr.mapping.map(range[0]), o.tr.mapping.map(range[1], -1), mark("suggestionDelete", author, id));
    const look = atom.node.marks.filter((m) => m.type.name === "bold" || m.type.name === "italic");
    o.tr.insert(o.tr.mapping.map(range[1]), schema.nodes.inlineEquation.create({ tex: theirs }, null, [...look, mark("suggestionInsert", author, id)]));
    changedUnits.add(f.book);
  }
  const reworded = changedUnits.size;

  let removed = 0;
  for (const b of plan.removed) {
    yield;
    const unit = text.units[b];
    const o = origin(unit.sceneId, unit.path);
    if (!o) continue;
    const m = mark("suggestionDelete", fallback);
    let any = false;
    let pos = o.pos;
    o.node.forEach((child) => {
      if (!isDeleted(child)) {
        o.tr.addMark(o.tr.mapping.map(pos), o.tr.mapping.map(pos + child.nodeSize, -1), m);
        any = true;
      }
      pos += child.nodeSize;
    });
    if (any) removed++;
  }

  let added = 0;
  const wordOf = new Map(plan.pairs.map(([b, w]) => [b, w]));
  // Pictures of the file between two of its paragraphs: the book's figures they stand for.
  const picturesBetween = (from: number, to: number) => {
    let n = 0;
    for (let w = from + 1; w < to; w++) n += word.paragraphs[w]?.pictures ?? 0;
    return n;
  };
  for (const a of plan.added) {
    yield;
    const ahead = "before" in a;
    const b = ahead ? a.before : a.after;
    const unit = text.units[b];
    const tr = trOf(unit.sceneId);
    const words = plan.wordText[a.word];
    if (!tr || !words) continue;
    const anchor = wordOf.get(b) ?? (ahead ? word.paragraphs.length : -1);
    const figures = ahead ? picturesBetween(a.word, anchor) : picturesBetween(anchor, a.word);
    const spot = placeBeside(tr.docs[0] ?? tr.doc, unit.path, ahead, !word.paragraphs[a.word]?.inTable, figures);
    // Ahead of a block: after anything already put in ahead of it, so they keep their order.
    const at = tr.mapping.map(spot, 1);
    tr.insert(at, schema.nodes.paragraph.create(null, schema.text(words, [mark("suggestionInsert", authorOf(a.word))])));
    home.set(a.word, { sceneId: unit.sceneId, path: unit.path, insertedAt: at, steps: tr.steps.length });
    added++;
  }

  // Comments: new threads on paragraphs that take part, unless the same author already said the same.
  const replies: Outcome["replies"] = [];
  const known = [...input.threads];
  const threadOf = new Map<string, Thread>();
  const anchorOf = new Map<string, { para: number; words: string }>();
  word.paragraphs.forEach((p, i) => p.anchors.forEach((an) => anchorOf.has(an.id) || anchorOf.set(an.id, { para: i, words: an.words })));
  for (const c of word.comments) {
    if (c.parent !== null || !c.text) continue;
    const anchor = anchorOf.get(c.id);
    if (!anchor) continue;
    yield;
    const place = home.get(anchor.para);
    if (!place) continue;
    const same = known.find((t) => t.revaroName === c.author && t.body === c.text);
    if (same) {
      threadOf.set(c.id, same);
      continue;
    }
    const quote = [...anchor.words.replace(/\s+/g, " ").trim()].slice(0, QUOTE_MAX).join("");
    const thread: Thread = {
      id: newUuid(),
      quote,
      revaroId: "word:" + c.author,
      revaroName: c.author,
      body: c.text,
      createdAt: validTime(c.date) ?? now,
      resolved: c.done,
      replies: [],
    };
    const tr = trOf(place.sceneId);
    if (tr) {
      // The block as it is now: found again from where it was, or where it was put in.
      let blockPos: number;
      if (place.insertedAt !== undefined) blockPos = tr.mapping.slice(place.steps).map(place.insertedAt, 1);
      else {
        const o = blockAt(tr.docs[0] ?? tr.doc, place.path);
        blockPos = tr.mapping.map(o.pos - 1, 1);
      }
      const block = tr.doc.nodeAt(blockPos);
      if (block) {
        const segs = segments(block, blockPos + 1, readNew);
        const read = segs.map((s) => readNew(s.node)).join("");
        const at = quote ? read.indexOf(quote) : -1;
        const [from, to] = at >= 0 ? [at, at + quote.length] : [0, read.length];
        const cm = schema.marks.comment.create({ commentId: thread.id });
        for (const [a, z] of rangesOf(segs, from, to)) tr.addMark(a, z, cm);
      }
    }
    threads.push(thread);
    known.push(thread);
    threadOf.set(c.id, thread);
  }
  for (const c of word.comments) {
    if (c.parent === null || !c.text) continue;
    const parent = threadOf.get(c.parent);
    if (!parent) continue;
    if (parent.replies.some((r) => r.revaroName === c.author && r.body === c.text)) continue;
    const reply = { id: newUuid(), revaroId: "word:" + c.author, revaroName: c.author, body: c.text, createdAt: validTime(c.date) ?? now };
    if (threads.includes(parent)) parent.replies.push(reply);
    else replies.push({ thread: parent.id, reply });
    threadOf.set(c.id, parent);
  }

  const scenes: SceneFile[] = [];
  for (const [id, s] of states) {
    if (!s.tr.docChanged) continue;
    const file = input.scenes.get(id)!;
    // cleanDoc of the whole document, a block at a time.
    const top = s.tr.doc;
    const doc = cleanDoc({ type: top.type.name, ...(Object.keys(top.attrs).length ? { attrs: top.attrs } : {}) }, schema);
    if (top.childCount) {
      const content: DocNode[] = [];
      for (let k = 0; k < top.childCount; k++) {
        if (k % 32 === 0) yield;
        content.push(cleanDoc(top.child(k).toJSON() as DocNode, schema));
      }
      doc.content = content;
    }
    scenes.push({ ...file, doc, wordCount: countWords(doc) });
  }
  const comments = threads.reduce((n, t) => n + 1 + t.replies.length, 0) + replies.length;
  return { counts: { reworded, added, removed, comments }, scenes, threads, replies };
}

function validTime(s: string): string | null {
  if (!s) return null;
  const t = Date.parse(s);
  return Number.isFinite(t) ? new Date(t).toISOString() : null;
}
