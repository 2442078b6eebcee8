// Charts (bar, line, pie) from a small table of figures, read leniently and drawn as SVG.
import { SERIES_COLOURS, TEXT_FAINT, TEXT_MAIN, colourOr, cutText, esc, isRecord, r2, svgDoc, textEl, textWidth, type Drawing } from "./draw";

export type ChartKind = "bar" | "line" | "pie";

export interface ChartDesign {
  kind: ChartKind;
  grid: string[][];
  color: string;
  values: boolean;
}

export const DEFAULT_GRID = (): string[][] => [
  ["", "Sales"],
  ["Q1", "12"],
  ["Q2", "18"],
  ["Q3", "15"],
  ["Q4", "22"],
];

export const newChart = (): ChartDesign => ({ kind: "bar", grid: DEFAULT_GRID(), color: SERIES_COLOURS[0], values: true });

const cellText = (v: unknown): string => (typeof v === "string" ? v : typeof v === "number" && Number.isFinite(v) ? String(v) : "");

/** A stored description read with every value outside its rule at its default. */
export function readChart(raw: unknown): ChartDesign {
  const s = isRecord(raw) ? raw : {};
  const kind: ChartKind = s.kind === "line" || s.kind === "pie" ? s.kind : "bar";
  let rows = Array.isArray(s.grid) ? (s.grid.filter(Array.isArray) as unknown[][]) : [];
  let grid: string[][];
  if (rows.length < 2) grid = DEFAULT_GRID();
  else {
    rows = rows.slice(0, 101);
    const cols = Math.min(9, Math.max(2, ...rows.map((r) => r.length)));
    grid = rows.map((r) => Array.from({ length: cols }, (_, i) => cellText(r[i])));
  }
  return { kind, grid, color: colourOr(s.color, SERIES_COLOURS[0]), values: typeof s.values === "boolean" ? s.values : true };
}

/** A cell's figure, or null when it holds none. */
export function readFigure(cell: string): number | null {
  let t = cell.trim().replace(/[\s£$€¥%]/g, "").replace(/−/g, "-");
  let negative = false;
  const paren = /^\((.*)\)$/.exec(t);
  if (paren) {
    negative = true;
    t = paren[1];
  }
  t = t.replace(/,(?=\d{3}(?!\d))/g, "");
  t = t.replace(/,(\d{1,2})$/, ".$1");
  if (!/^-?\d+(\.\d+)?$/.test(t)) return null;
  const n = Number(t);
  return negative ? -n : n;
}

export interface Series {
  name: string;
  figures: (number | null)[];
  texts: string[];
}

export interface ChartData {
  points: string[];
  series: Series[];
}

export function chartData(design: ChartDesign): ChartData {
  const [head, ...body] = design.grid;
  const rows = body.filter((r) => r.some((c) => c.trim() !== ""));
  const points = rows.map((r) => r[0].trim());
  const series: Series[] = [];
  for (let c = 1; c < head.length; c++) {
    const texts = rows.map((r) => r[c] ?? "");
    const figures = texts.map(readFigure);
    if (figures.every((f) => f === null)) continue;
    series.push({ name: head[c].trim() || `Series ${c}`, figures, texts });
  }
  return { points, series };
}

const tidy = (n: number) => Number(n.toPrecision(12)) + 0;

/** Tick values from the least to the greatest figure (zero always inside). */
export function chartTicks(figures: number[]): number[] {
  const least = Math.min(...figures);
  const most = Math.max(...figures);
  const low = Math.min(0, least);
  let high = Math.max(0, most);
  if (low === 0 && high === 0) high = 1;
  const rough = (high - low) / 5;
  const pow = Math.pow(10, Math.floor(Math.log10(rough)));
  const step = tidy(([1, 2, 2.5, 5, 10].find((m) => m * pow >= rough - 1e-12 * pow) ?? 10) * pow);
  const ticks: number[] = [];
  let k = Math.floor(tidy(low / step));
  for (;;) {
    const v = tidy(k * step);
    ticks.push(v);
    if (v >= high || ticks.length > 1000) break;
    k++;
  }
  return ticks;
}

export function tickLabel(v: number, top: number): string {
  if (v === 0) return "0";
  if (top >= 10000) {
    if (top >= 1_000_000) return String(Number((v / 1_000_000).toPrecision(6))) + "M";
    return String(Number((v / 1000).toPrecision(6))) + "K";
  }
  return v.toLocaleString("en-US", { maximumFractionDigits: 6 });
}

const EMPTY_TEXT = "Type some figures to draw the chart";

function emptyChart(width: number, height: number): Drawing {
  return { svg: svgDoc(width, height, textEl(width / 2, height / 2, EMPTY_TEXT, { size: 16, fill: TEXT_FAINT, anchor: "middle" })), width, height };
}

export function drawChart(raw: unknown): Drawing {
  const design = readChart(raw);
  return design.kind === "pie" ? drawPie(design) : drawBars(design);
}

function legend(series: Series[], colours: string[]): { svg: string; height: number } {
  if (series.length < 2) return { svg: "", height: 0 };
  let x = 20;
  let row = 0;
  const parts: string[] = [];
  series.forEach((s, i) => {
    const name = cutText(s.name, 200, 15);
    const w = 13 + 6 + textWidth(name, 15) + 18;
    if (x > 20 && x + w - 18 > 630) {
      row++;
      x = 20;
    }
    const y = 8 + row * 24;
    parts.push(`<rect x="${r2(x)}" y="${r2(y)}" width="13" height="13" rx="3" fill="${colours[i]}"/>`);
    parts.push(textEl(x + 19, y + 11.5, name, { size: 15, fill: TEXT_MAIN }));
    x += w;
  });
  return { svg: parts.join(""), height: (row + 1) * 24 + 8 };
}

/** A bar from (x, base) to (x, end), rounded at its far end. */
function barPath(x: number, w: number, base: number, end: number): string {
  const len = Math.abs(end - base);
  const r = Math.max(0, Math.min(5, w / 2, len));
  if (end <= base) {
    // Upwards: the far end is the top.
    return `M${r2(x)} ${r2(base)}V${r2(end + r)}Q${r2(x)} ${r2(end)} ${r2(x + r)} ${r2(end)}H${r2(x + w - r)}Q${r2(x + w)} ${r2(end)} ${r2(x + w)} ${r2(end + r)}V${r2(base)}Z`;
  }
  return `M${r2(x)} ${r2(base)}V${r2(end - r)}Q${r2(x)} ${r2(end)} ${r2(x + r)} ${r2(end)}H${r2(x + w - r)}Q${r2(x + w)} ${r2(end)} ${r2(x + w)} ${r2(end - r)}V${r2(base)}Z`;
}

function drawBars(design: ChartDesign): Drawing {
  const W = 640;
  const H = 360;
  const { points, series } = chartData(design);
  const all = series.flatMap((s) => s.figures.filter((f): f is number => f !== null));
  if (!all.length) return emptyChart(W, H);
  const colours = series.length === 1 ? [design.color] : series.map((_, i) => SERIES_COLOURS[i % SERIES_COLOURS.length]);
  const key = legend(series, colours);
  const ticks = chartTicks(all);
  const top = ticks[ticks.length - 1];
  const labels = ticks.map((t) => tickLabel(t, top));
  const left = Math.max(...labels.map((l) => textWidth(l, 14))) + 22;
  const right = 628;
  const plotTop = key.height + 26;
  const plotBottom = 320;
  const lo = ticks[0];
  const span = top - lo || 1;
  const yOf = (v: number) => plotBottom - ((v - lo) / span) * (plotBottom - plotTop);
  const parts: string[] = [key.svg];
  ticks.forEach((t, i) => {
    const y = yOf(t);
    parts.push(`<line x1="${r2(left)}" y1="${r2(y)}" x2="${r2(right)}" y2="${r2(y)}" stroke="${t === 0 ? "#c3c2b7" : "#e1e0d9"}" stroke-width="1"/>`);
    parts.push(textEl(left - 10, y + 5, labels[i], { size: 14, fill: TEXT_FAINT, anchor: "end" }));
  });
  const n = Math.max(1, points.length);
  const slot = (right - left) / n;
  const k = Math.max(1, Math.ceil(46 / slot));
  points.forEach((name, i) => {
    if (i % k) return;
    parts.push(textEl(left + slot * (i + 0.5), 344, cutText(name, k * slot - 8, 14), { size: 14, fill: TEXT_FAINT, anchor: "middle" }));
  });
  const showValues = design.values && points.length * series.length <= 24;
  const zero = yOf(0);
  if (design.kind === "bar") {
    const m = series.length;
    const bw = Math.max(1, Math.min(44, (slot * 0.72 - 2 * (m - 1)) / m));
    const group = bw * m + 2 * (m - 1);
    series.forEach((s, si) => {
      s.figures.forEach((f, pi) => {
        if (f === null) return;
        const x = left + slot * pi + (slot - group) / 2 + si * (bw + 2);
        const end = yOf(f);
        parts.push(`<path d="${barPath(x, bw, zero, end)}" fill="${colours[si]}"/>`);
        const text = s.texts[pi].trim();
        if (showValues && textWidth(text, 13) <= bw + 18) {
          const y = f >= 0 ? end - 7 : end + 17;
          parts.push(textEl(x + bw / 2, y, text, { size: 13, fill: TEXT_MAIN, anchor: "middle" }));
        }
      });
    });
  } else {
    series.forEach((s, si) => {
      let d = "";
      let pen = false;
      s.figures.forEach((f, pi) => {
        if (f === null) {
          pen = false;
          return;
        }
        d += `${pen ? "L" : "M"}${r2(left + slot * (pi + 0.5))} ${r2(yOf(f))}`;
        pen = true;
      });
      parts.push(`<path d="${d}" fill="none" stroke="${colours[si]}" stroke-width="2.5" stroke-linejoin="round" stroke-linecap="round"/>`);
      s.figures.forEach((f, pi) => {
        if (f === null) return;
        const x = left + slot * (pi + 0.5);
        const y = yOf(f);
        parts.push(`<circle cx="${r2(x)}" cy="${r2(y)}" r="5" fill="${colours[si]}" stroke="#ffffff" stroke-width="2"/>`);
        if (showValues && series.length === 1) parts.push(textEl(x, y - 12, s.texts[pi].trim(), { size: 13, fill: TEXT_MAIN, anchor: "middle" }));
      });
    });
  }
  return { svg: svgDoc(W, H, parts.join("")), width: W, height: H };
}

export interface PiePart {
  name: string;
  value: number;
  text: string;
}

/** The pie's parts: positive figures of the first series, the smallest folded into "Other" past eight. */
export function pieParts(design: ChartDesign): PiePart[] {
  const { points, series } = chartData(design);
  const s = series[0];
  if (!s) return [];
  const parts: PiePart[] = [];
  s.figures.forEach((f, i) => {
    if (f !== null && f > 0) parts.push({ name: points[i] || `Part ${i + 1}`, value: f, text: s.texts[i].trim() });
  });
  if (parts.length <= 8) return parts;
  const keep = [...parts].sort((a, b) => b.value - a.value).slice(0, 7);
  const kept = parts.filter((p) => keep.includes(p));
  const rest = parts.filter((p) => !keep.includes(p)).reduce((sum, p) => sum + p.value, 0);
  kept.push({ name: "Other", value: rest, text: String(Number(rest.toPrecision(12))) });
  return kept;
}

function drawPie(design: ChartDesign): Drawing {
  const W = 640;
  const H = 340;
  const parts = pieParts(design);
  if (!parts.length) return emptyChart(W, H);
  const total = parts.reduce((s, p) => s + p.value, 0);
  const cx = 165;
  const cy = 170;
  const R = 148;
  const out: string[] = [];
  if (parts.length === 1) out.push(`<circle cx="${cx}" cy="${cy}" r="${R}" fill="${SERIES_COLOURS[0]}" stroke="#ffffff" stroke-width="2"/>`);
  else {
    let a = 0;
    parts.forEach((p, i) => {
      const b = a + (p.value / total) * Math.PI * 2;
      const [x1, y1] = [cx + R * Math.sin(a), cy - R * Math.cos(a)];
      const [x2, y2] = [cx + R * Math.sin(b), cy - R * Math.cos(b)];
      const large = b - a > Math.PI ? 1 : 0;
      out.push(
        `<path d="M${cx} ${cy}L${r2(x1)} ${r2(y1)}A${R} ${R} 0 ${large} 1 ${r2(x2)} ${r2(y2)}Z" fill="${SERIES_COLOURS[i % 8]}" stroke="#ffffff" stroke-width="2" stroke-linejoin="round"/>`,
      );
      a = b;
    });
  }
  const rowH = Math.min(32, 310 / parts.length);
  const y0 = cy - (rowH * parts.length) / 2;
  parts.forEach((p, i) => {
    const mid = y0 + rowH * (i + 0.5);
    out.push(`<rect x="340" y="${r2(mid - 7.5)}" width="15" height="15" rx="3" fill="${SERIES_COLOURS[i % 8]}"/>`);
    out.push(textEl(364, mid + 5.5, cutText(p.name, design.values ? 145 : 255, 16), { size: 16, fill: TEXT_MAIN }));
    if (design.values) {
      const pct = Math.round((p.value / total) * 100);
      out.push(`<text x="632" y="${r2(mid + 5.5)}" font-size="16" fill="${TEXT_FAINT}" text-anchor="end" xml:space="preserve">${esc(cutText(p.text, 60, 16))}  (${pct}%)</text>`);
    }
  });
  return { svg: svgDoc(W, H, out.join("")), width: W, height: H };
}
