// The history as timelines: a tab per timeline, a ruler in a chosen calendar, the events placed by
// year, and the timeline's calendars with their eras and links.
import { useEffect, useMemo, useState } from "react";
import { readKey, writeKey } from "../../shared/storage";
import { newUuid } from "../../shared/ids";
import { useLore, setTimelines } from "./loreStore";
import {
  CALENDAR_PRESETS,
  MAIN_TIMELINE,
  addCalendar,
  addEra,
  addTimeline,
  convertYear,
  editEra,
  formatYear,
  placeEvents,
  removeEra,
  removeTimeline,
  rulerMarks,
  type Calendar,
  type CalendarPreset,
  type TimelineDoc,
} from "./timeline";

const tabKey = (f: string) => `tamsu.lore.timelineTab.${f}`;
const rulerKey = (f: string) => `tamsu.lore.ruler.${f}`;
const shownInKey = (f: string, t: string) => `tamsu.lore.shownIn.${f}.${t}`;

export function TimelineView({ folderName, onOpen, onNew }: { folderName: string; onOpen: (id: string) => void; onNew: () => void }) {
  const doc = useLore((s) => s.timeline);
  const entries = useLore((s) => s.entries);
  const [tab, setTabState] = useState(() => readKey(tabKey(folderName)) || MAIN_TIMELINE);
  const [preset, setPreset] = useState<CalendarPreset>("founding");
  const timeline = doc.timelines.find((t) => t.id === tab) ?? doc.timelines[0];
  const [ruler, setRulerState] = useState(() => readKey(rulerKey(folderName)) || "");
  const [shownIn, setShownIn] = useState(() => readKey(shownInKey(folderName, timeline.id)) || "");
  const rulerCal = timeline.calendars.find((c) => c.id === ruler) ?? timeline.calendars[0];
  const shownCal = timeline.calendars.find((c) => c.id === shownIn) ?? rulerCal;
  const { placed, undated } = useMemo(() => placeEvents(doc, entries, timeline.id), [doc, entries, timeline.id]);

  const setTab = (id: string) => {
    setTabState(id);
    writeKey(tabKey(folderName), id);
    setShownIn(readKey(shownInKey(folderName, id)) || "");
  };
  const change = (next: TimelineDoc) => void setTimelines(next);
  const changeCal = (id: string, patch: Partial<Calendar>) =>
    change({ ...doc, timelines: doc.timelines.map((t) => ({ ...t, calendars: t.calendars.map((c) => (c.id === id ? { ...c, ...patch } : c)) })) });

  const first = placed[0]?.year ?? 0;
  const last = placed.length ? placed[placed.length - 1].year : 100;
  const span = Math.max(1, last - first);
  const from = first - span * 0.05;
  const to = last + span * 0.05;
  const at = (y: number) => `${((y - from) / (to - from)) * 100}%`;
  // A label is centred on its year, except near the ends, where it reaches inwards and so stays whole.
  const anchor = (y: number) => {
    const f = (y - from) / (to - from);
    return f < 0.15 ? "translateX(0)" : f > 0.85 ? "translateX(-100%)" : "translateX(-50%)";
  };
  const show = (y: number) => {
    const v = shownCal.id === rulerCal.id ? y : convertYear(doc, rulerCal.id, shownCal.id, y);
    return v === null ? formatYear(rulerCal, y) : formatYear(shownCal, v);
  };

  return (
    <div className="timeline" data-testid="timeline" data-tour-id="lore-history-timeline" data-timeline={timeline.id} data-count={placed.length}>
      <div className="timeline-tools">
        {doc.timelines.map((t) => (
          <button key={t.id} type="button" className={"btn" + (t.id === timeline.id ? " btn--primary" : "")} data-testid="timeline-tab" data-id={t.id} onClick={() => setTab(t.id)}>
            {t.name}
          </button>
        ))}
        <button type="button" className="btn btn--ghost" data-testid="timeline-add" onClick={() => change(addTimeline(doc, newUuid()))}>+ Timeline</button>
        {timeline.id !== MAIN_TIMELINE ? (
          <button type="button" className="btn btn--ghost" data-testid="timeline-remove" onClick={() => {
            const { doc: next, moved } = removeTimeline(doc, timeline.id, entries);
            void setTimelines(next, moved);
            setTab(MAIN_TIMELINE);
          }}>
            Remove this timeline
          </button>
        ) : null}
        <button type="button" className="btn btn--primary" onClick={onNew} data-testid="timeline-new-event">New event</button>
      </div>
      <div className="timeline-tools">
        <input value={timeline.name} data-testid="timeline-name" onChange={(e) => change({ ...doc, timelines: doc.timelines.map((t) => (t.id === timeline.id ? { ...t, name: e.target.value } : t)) })} />
        <label>Ruler <select value={rulerCal.id} onChange={(e) => { setRulerState(e.target.value); writeKey(rulerKey(folderName), e.target.value); }}>
          {timeline.calendars.map((c) => <option key={c.id} value={c.id}>{c.name}</option>)}
        </select></label>
        <label>Shown in <select value={shownCal.id} onChange={(e) => { setShownIn(e.target.value); writeKey(shownInKey(folderName, timeline.id), e.target.value); }}>
          {timeline.calendars.map((c) => <option key={c.id} value={c.id}>{c.name}</option>)}
        </select></label>
      </div>
      <div className="timeline-ruler">
        {rulerMarks(from, to).map((y) => <span key={y} className="timeline-mark" style={{ left: at(y), transform: anchor(y) }}>{formatYear(rulerCal, y)}</span>)}
      </div>
      <div className="timeline-events" style={{ height: 30 + Math.min(placed.length, 12) * 26 }}>
        {placed.map(({ entry, year }, i) => (
          <button key={entry.id} type="button" className="timeline-event" style={{ left: at(year), transform: anchor(year), top: (i % 12) * 26, background: timeline.color }} data-testid="timeline-event" data-tour-id="lore-history-event" data-id={entry.id} title={show(year)} onClick={() => onOpen(entry.id)}>
            {entry.title || "Untitled"} · {entry.displayDate || show(year)}
          </button>
        ))}
      </div>
      {undated.length ? (
        <p className="muted">Not yet dated: {undated.map((e) => <button key={e.id} type="button" className="btn btn--ghost" onClick={() => onOpen(e.id)}>{e.title || "Untitled"}</button>)}</p>
      ) : null}
      <h3>Calendars</h3>
      {timeline.calendars.map((c) => (
        <div key={c.id} className="timeline-calendar" data-testid="timeline-calendar" data-id={c.id}>
          <input value={c.name} onChange={(e) => changeCal(c.id, { name: e.target.value })} />
          <label>Year word <input size={6} value={c.yearLabel} onChange={(e) => changeCal(c.id, { yearLabel: e.target.value })} /></label>
          <label><input type="checkbox" checked={c.labelAfter} onChange={(e) => changeCal(c.id, { labelAfter: e.target.checked })} /> after the year</label>
          <label>Before <input size={5} value={c.beforeLabel} onChange={(e) => changeCal(c.id, { beforeLabel: e.target.value })} /></label>
          <label><input type="checkbox" checked={c.hasYearZero} onChange={(e) => changeCal(c.id, { hasYearZero: e.target.checked })} /> year zero</label>
          <label><input type="checkbox" checked={c.restartEachEra} onChange={(e) => changeCal(c.id, { restartEachEra: e.target.checked })} /> restarts each era</label>
          <div className="timeline-eras" data-testid="timeline-eras">
            <span>Eras</span>
            {c.eras.length ? null : <span className="muted">none</span>}
            {c.eras.map((era, i) => (
              <span key={i} className="timeline-era" data-testid="timeline-era" data-era={`era-${i + 1}`}>
                <input aria-label="Era name" size={10} placeholder={`era ${i + 1}`} value={era.name ?? ""} data-testid="era-name" onChange={(e) => changeCal(c.id, { eras: editEra(c, i, { name: e.target.value }) })} />
                <YearInput label="First year" value={era.start} testId="era-start" onCommit={(v) => v !== null && changeCal(c.id, { eras: editEra(c, i, { start: v }) })} />
                –
                <YearInput label="Last year (empty: still going)" value={era.end} testId="era-end" onCommit={(v) => changeCal(c.id, { eras: editEra(c, i, { end: v }) })} />
                <button type="button" className="btn btn--ghost" title="Remove this era" data-testid="era-remove" onClick={() => changeCal(c.id, { eras: removeEra(c, i) })}>×</button>
              </span>
            ))}
            <button type="button" className="btn btn--ghost" data-testid="era-add" onClick={() => changeCal(c.id, { eras: addEra(c) })}>+ Era</button>
          </div>
          {timeline.calendars.length > 1 ? (
            <label>Linked to <select value={c.link?.to ?? ""} onChange={(e) => changeCal(c.id, { link: e.target.value ? { to: e.target.value, here: 0, there: 0, rate: 1, points: [] } : null })}>
              <option value="">none</option>
              {timeline.calendars.filter((o) => o.id !== c.id).map((o) => <option key={o.id} value={o.id}>{o.name}</option>)}
            </select></label>
          ) : null}
          {c.link ? (
            <>
              <label>year <input type="number" size={5} value={c.link.here} onChange={(e) => changeCal(c.id, { link: { ...c.link!, here: Number(e.target.value) } })} /></label>
              <label>is <input type="number" size={5} value={c.link.there} onChange={(e) => changeCal(c.id, { link: { ...c.link!, there: Number(e.target.value) } })} /></label>
              <label>rate <input type="number" size={4} min={0.001} step="any" value={c.link.rate} onChange={(e) => changeCal(c.id, { link: { ...c.link!, rate: Number(e.target.value) > 0 ? Number(e.target.value) : 1 } })} /></label>
            </>
          ) : null}
        </div>
      ))}
      <span className="timeline-tools">
        <select value={preset} onChange={(e) => setPreset(e.target.value as CalendarPreset)} data-testid="timeline-preset">
          {CALENDAR_PRESETS.map((p) => <option key={p.id} value={p.id}>{p.label}</option>)}
        </select>
        <button type="button" className="btn btn--ghost" data-testid="timeline-add-calendar" onClick={() => change(addCalendar(doc, timeline.id, preset, newUuid()))}>+ Calendar</button>
      </span>
    </div>
  );
}

/**
 * A year typed in full before it counts: kept as text while typing, taken on Enter or when the
 * field is left (a year refused there shows the stored one again). Empty means none.
 */
function YearInput({ label, value, testId, onCommit }: { label: string; value: number | null; testId: string; onCommit: (v: number | null) => void }) {
  const [text, setText] = useState(value === null ? "" : String(value));
  useEffect(() => setText(value === null ? "" : String(value)), [value]);
  const commit = () => {
    const t = text.trim();
    const v = t === "" ? null : Number(t);
    if (v !== null && !Number.isFinite(v)) {
      setText(value === null ? "" : String(value));
      return;
    }
    if (v === value) return;
    onCommit(v);
    // When the change is refused the stored value stays; show it again.
    setText(value === null ? "" : String(value));
  };
  return (
    <input
      aria-label={label}
      type="number"
      style={{ width: "6em" }}
      placeholder="…"
      value={text}
      data-testid={testId}
      onChange={(e) => setText(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        if (e.key === "Enter") commit();
      }}
    />
  );
}
