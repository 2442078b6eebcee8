// The lore's timelines: the timeline document (timelines, each with calendars and eras), how a
// year reads in a calendar, how years carry over between linked calendars, and where history
// entries sit. Pure.
import type { LoreEntry } from "./loreModel";

export interface Era {
  start: number;
  /** null: the era is still open. */
  end: number | null;
  name?: string;
}

export interface CalendarLink {
  /** The other calendar's id. */
  to: string;
  /** A pair of matching years: `here` in this calendar is `there` in the other. */
  here: number;
  there: number;
  /** Years of this calendar to one year of the other; always above 0. */
  rate: number;
  /** More matching pairs [here, there], for a link that is not one straight rate. */
  points: [number, number][];
}

export interface Calendar {
  id: string;
  name: string;
  yearLabel: string;
  labelAfter: boolean;
  beforeLabel: string;
  hasYearZero: boolean;
  restartEachEra: boolean;
  eras: Era[];
  link: CalendarLink | null;
}

export interface Timeline {
  id: string;
  name: string;
  color: string;
  calendars: Calendar[];
}

export interface TimelineDoc {
  version: 2;
  timelines: Timeline[];
}

export const MAIN_TIMELINE = "main";
export const TIMELINE_COLOURS = ["#a0522d", "#2a5db0", "#3b7a57", "#7a4b9a", "#b03a48", "#8a6d00"];

export type CalendarPreset = "founding" | "earth" | "restart";
export const CALENDAR_PRESETS: { id: CalendarPreset; label: string }[] = [
  { id: "founding", label: "Count from a founding event" },
  { id: "earth", label: "Earth (BCE / CE)" },
  { id: "restart", label: "Numbering restarts each era" },
];

const isObj = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);
const num = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const str = (v: unknown, fallback: string) => (typeof v === "string" ? v : fallback);
const bool = (v: unknown, fallback: boolean) => (typeof v === "boolean" ? v : fallback);

/** A calendar of a preset's rules (its name and id given). */
export function presetCalendar(preset: CalendarPreset, id: string, name: string): Calendar {
  const base: Calendar = { id, name, yearLabel: "Year", labelAfter: false, beforeLabel: "BE", hasYearZero: true, restartEachEra: false, eras: [], link: null };
  if (preset === "earth") return { ...base, yearLabel: "CE", labelAfter: true, beforeLabel: "BCE", hasYearZero: false };
  if (preset === "restart") return { ...base, restartEachEra: true, eras: [{ start: 0, end: null }] };
  return base;
}

function readEra(v: unknown): Era | null {
  if (!isObj(v)) return null;
  const start = num(v.start);
  if (start === null) return null;
  const era: Era = { start, end: num(v.end) };
  if (typeof v.name === "string") era.name = v.name;
  return era;
}

function readLink(v: unknown): CalendarLink | null {
  if (!isObj(v) || typeof v.to !== "string" || !v.to) return null;
  const rate = num(v.rate);
  const points = Array.isArray(v.points)
    ? v.points.filter((p): p is [number, number] => Array.isArray(p) && p.length === 2 && num(p[0]) !== null && num(p[1]) !== null)
    : [];
  // A rate of 0 (or none, or a negative one) would stop time or run it backwards: it reads as 1.
  return { to: v.to, here: num(v.here) ?? 0, there: num(v.there) ?? 0, rate: rate !== null && rate > 0 ? rate : 1, points };
}

function readCalendar(v: unknown, index: number): Calendar {
  const o = isObj(v) ? v : {};
  return {
    id: str(o.id, "") || (index === 0 ? "main" : `calendar-${index + 1}`),
    name: str(o.name, "") || (index === 0 ? "Main calendar" : `Calendar ${index + 1}`),
    yearLabel: str(o.yearLabel, "Year"),
    labelAfter: bool(o.labelAfter, false),
    beforeLabel: str(o.beforeLabel, "BE"),
    hasYearZero: bool(o.hasYearZero, true),
    restartEachEra: bool(o.restartEachEra, false),
    eras: Array.isArray(o.eras) ? o.eras.map(readEra).filter((e): e is Era => e !== null) : [],
    link: readLink(o.link),
  };
}

function readTimeline(v: unknown, index: number): Timeline {
  const o = isObj(v) ? v : {};
  const calendars = Array.isArray(o.calendars) && o.calendars.length ? o.calendars.map(readCalendar) : [readCalendar({}, 0)];
  return {
    id: index === 0 ? MAIN_TIMELINE : str(o.id, "") || `timeline-${index + 1}`,
    name: str(o.name, "") || (index === 0 ? "Main timeline" : `Timeline ${index + 1}`),
    color: str(o.color, "") || TIMELINE_COLOURS[index % TIMELINE_COLOURS.length],
    calendars,
  };
}

export const defaultTimelineDoc = (): TimelineDoc => ({ version: 2, timelines: [readTimeline({}, 0)] });

/**
 * The stored document as the page uses it. An older document kept one calendar's `eras`,
 * `yearLabel` and `beforeLabel` at its top: it becomes one main timeline with that calendar.
 */
export function readTimelineDoc(raw: unknown): TimelineDoc {
  if (!isObj(raw)) return defaultTimelineDoc();
  if (Array.isArray(raw.timelines) && raw.timelines.length) return { version: 2, timelines: raw.timelines.map(readTimeline) };
  if (Array.isArray(raw.eras) || typeof raw.yearLabel === "string" || typeof raw.beforeLabel === "string") {
    const cal = readCalendar({ ...raw, id: "main", name: "Main calendar" }, 0);
    return { version: 2, timelines: [{ ...readTimeline({}, 0), calendars: [cal] }] };
  }
  return defaultTimelineDoc();
}

/** A new timeline after the others, with one calendar. */
export function addTimeline(doc: TimelineDoc, id: string): TimelineDoc {
  const n = doc.timelines.length;
  const t: Timeline = { id, name: `Timeline ${n + 1}`, color: TIMELINE_COLOURS[n % TIMELINE_COLOURS.length], calendars: [presetCalendar("founding", `${id}-cal`, "Main calendar")] };
  return { ...doc, timelines: [...doc.timelines, t] };
}

/** A new calendar on a timeline. */
export function addCalendar(doc: TimelineDoc, timelineId: string, preset: CalendarPreset, id: string): TimelineDoc {
  return {
    ...doc,
    timelines: doc.timelines.map((t) => (t.id === timelineId ? { ...t, calendars: [...t.calendars, presetCalendar(preset, id, `Calendar ${t.calendars.length + 1}`)] } : t)),
  };
}

/**
 * Removes a timeline (never the main one). Its events move to the main timeline: the entries
 * returned are the ones to rewrite.
 */
export function removeTimeline(doc: TimelineDoc, id: string, entries: readonly LoreEntry[]): { doc: TimelineDoc; moved: LoreEntry[] } {
  if (id === MAIN_TIMELINE || !doc.timelines.some((t) => t.id === id)) return { doc, moved: [] };
  const moved = entries.filter((e) => e.category === "history" && e.timelineId === id).map((e) => ({ ...e, timelineId: MAIN_TIMELINE, calendarId: null }));
  return { doc: { ...doc, timelines: doc.timelines.filter((t) => t.id !== id) }, moved };
}

export function findCalendar(doc: TimelineDoc, id: string | null | undefined): Calendar | null {
  for (const t of doc.timelines) for (const c of t.calendars) if (c.id === id) return c;
  return null;
}

/**
 * A year of this calendar in the linked calendar: through the matching points when there are
 * several, else by the link's rate. Null when the calendars are not linked.
 */
export function yearInLinked(cal: Calendar, year: number): number | null {
  const l = cal.link;
  if (!l) return null;
  const pts = [[l.here, l.there] as [number, number], ...l.points].sort((a, b) => a[0] - b[0]);
  if (pts.length >= 2) {
    let i = 0;
    while (i < pts.length - 2 && year > pts[i + 1][0]) i++;
    const [h0, t0] = pts[i];
    const [h1, t1] = pts[i + 1];
    if (h1 !== h0) return t0 + ((year - h0) * (t1 - t0)) / (h1 - h0);
  }
  return l.there + (year - l.here) / l.rate;
}

/**
 * A year of one calendar in another of the same document: through their links (either way, up
 * to a few steps). Null when no chain of links joins them.
 */
export function convertYear(doc: TimelineDoc, fromId: string, toId: string, year: number): number | null {
  if (fromId === toId) return year;
  const all = doc.timelines.flatMap((t) => t.calendars);
  const seen = new Set<string>([fromId]);
  let frontier: [string, number][] = [[fromId, year]];
  for (let step = 0; step < 8 && frontier.length; step++) {
    const next: [string, number][] = [];
    for (const [id, y] of frontier) {
      const cal = all.find((c) => c.id === id);
      if (cal?.link && !seen.has(cal.link.to)) {
        const v = yearInLinked(cal, y);
        if (v !== null) next.push([cal.link.to, v]);
      }
      // Back along a link that points here: invert the other calendar's mapping.
      for (const other of all) {
        if (other.link?.to !== id || seen.has(other.id)) continue;
        const a = yearInLinked(other, 0);
        const b = yearInLinked(other, 1);
        if (a === null || b === null || b === a) continue;
        next.push([other.id, (y - a) / (b - a)]);
      }
    }
    for (const [id, y] of next) {
      if (id === toId) return y;
      seen.add(id);
    }
    frontier = next;
  }
  return null;
}

/** A new era after the calendar's last one: an open last era is closed the year before it starts. */
export function addEra(cal: Calendar): Era[] {
  const last = cal.eras[cal.eras.length - 1];
  const start = last ? (last.end ?? last.start + 100) + 1 : 0;
  return [...cal.eras.map((e, i) => (i === cal.eras.length - 1 && e.end === null ? { ...e, end: start - 1 } : e)), { start, end: null }];
}

/**
 * One era changed. A start or end that is not a finite number is ignored (an end of null opens
 * the era), and an end before the start is refused: the eras come back unchanged.
 */
export function editEra(cal: Calendar, index: number, patch: { name?: string; start?: number; end?: number | null }): Era[] {
  const old = cal.eras[index];
  if (!old) return cal.eras;
  const next: Era = { ...old };
  if (patch.name !== undefined) {
    if (patch.name.trim()) next.name = patch.name;
    else delete next.name;
  }
  if (patch.start !== undefined && Number.isFinite(patch.start)) next.start = patch.start;
  if (patch.end === null) next.end = null;
  else if (patch.end !== undefined && Number.isFinite(patch.end)) next.end = patch.end;
  if (next.end !== null && next.end < next.start) return cal.eras;
  return cal.eras.map((e, i) => (i === index ? next : e));
}

export function removeEra(cal: Calendar, index: number): Era[] {
  return cal.eras.filter((_, i) => i !== index);
}

/** The era a year falls in (its index), or -1. */
export function eraOf(cal: Calendar, year: number): number {
  return cal.eras.findIndex((e) => year >= e.start && (e.end === null || year <= e.end));
}

/**
 * How a year reads in a calendar. Years are counted on one line with a year 0; a calendar
 * without a year zero shows 0 as the first year before (1 BCE), as historians count.
 */
export function formatYear(cal: Calendar, year: number): string {
  let y = Math.round(year);
  let era = "";
  if (cal.restartEachEra) {
    const i = eraOf(cal, y);
    if (i >= 0) {
      y = y - cal.eras[i].start + (cal.hasYearZero ? 0 : 1);
      era = ` (${cal.eras[i].name || `era ${i + 1}`})`;
      return (cal.labelAfter ? `${y} ${cal.yearLabel}` : `${cal.yearLabel} ${y}`).trim() + era;
    }
  }
  if (y < 0 || (!cal.hasYearZero && y <= 0)) {
    const n = cal.hasYearZero ? -y : 1 - y;
    return `${n} ${cal.beforeLabel}`.trim();
  }
  return (cal.labelAfter ? `${y} ${cal.yearLabel}` : `${cal.yearLabel} ${y}`).trim();
}

/** An event's place on its timeline: its start year, else a number in its sort key. */
export function eventYear(e: LoreEntry): number | null {
  if (typeof e.dateStart === "number" && Number.isFinite(e.dateStart)) return e.dateStart;
  if (e.sortKey !== null && e.sortKey.trim() !== "") {
    const n = Number(e.sortKey);
    if (Number.isFinite(n)) return n;
  }
  return null;
}

/** The timeline an event belongs to (the main one when it names none that exists). */
export function timelineOf(doc: TimelineDoc, e: LoreEntry): string {
  return e.timelineId && doc.timelines.some((t) => t.id === e.timelineId) ? e.timelineId : MAIN_TIMELINE;
}

/**
 * The history entries on one timeline in time order (earliest first; ties by sort key, then
 * title), and those that have no date yet.
 */
export function placeEvents(doc: TimelineDoc, entries: readonly LoreEntry[], timelineId: string): { placed: { entry: LoreEntry; year: number }[]; undated: LoreEntry[] } {
  const mine = entries.filter((e) => e.category === "history" && timelineOf(doc, e) === timelineId);
  const placed: { entry: LoreEntry; year: number }[] = [];
  const undated: LoreEntry[] = [];
  for (const e of mine) {
    const y = eventYear(e);
    if (y === null) undated.push(e);
    else placed.push({ entry: e, year: y });
  }
  placed.sort((a, b) => a.year - b.year || (a.entry.sortKey ?? "").localeCompare(b.entry.sortKey ?? "") || a.entry.title.localeCompare(b.entry.title));
  undated.sort((a, b) => (a.order ?? 0) - (b.order ?? 0) || a.title.localeCompare(b.title));
  return { placed, undated };
}

/** Ruler marks for a span of years: about `count` round steps. */
export function rulerMarks(from: number, to: number, count = 8): number[] {
  if (!(to > from)) return [from];
  const raw = (to - from) / count;
  const p = 10 ** Math.floor(Math.log10(raw));
  // Years are whole: a short span is marked year by year, never twice with the same year.
  const step = Math.max(1, [1, 2, 5, 10].map((m) => m * p).find((s) => s >= raw) ?? raw);
  const out: number[] = [];
  for (let y = Math.ceil(from / step) * step; y <= to; y += step) out.push(Math.round(y * 1e6) / 1e6 + 0);
  return out;
}
