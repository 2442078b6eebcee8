// The paragraph alignment and word differences run here, away from the page.
import { comparePlan, type PlanInput } from "./plan";

self.onmessage = (e: MessageEvent<{ id: number; input: string }>) => {
  const id = e.data.id;
  try {
    // Back as one string too: the page parses a text faster than it takes in thousands of objects.
    postMessage({ id, ok: true, plan: JSON.stringify(comparePlan(JSON.parse(e.data.input) as PlanInput)) });
  } catch (err) {
    postMessage({ id, ok: false, error: typeof err === "string" ? err : err instanceof Error ? err.message : String(err) });
  }
};

// A fresh worker would run its first long comparison in the engine's slowest tiers: a small one
// of made-up paragraphs, done while the page is still reading the file, brings the code up first.
const WARM_WORDS = "tide harbour quay current pilot eddy gull dawn boat water channel buoy lantern rope anchor keel".split(" ");
const warmBook = Array.from({ length: 300 }, (_, n) => Array.from({ length: 12 + (n % 9) }, (_, k) => WARM_WORDS[(n * 7 + k * 3) % WARM_WORDS.length] + (k ? "" : n)).join(" ") + ".");
const warmWord = warmBook.filter((_, n) => n % 37).map((t, n) => (n % 10 ? t : t.replace(/ (\w+)\.$/, " new $1.")));
comparePlan({
  book: warmBook.map((text) => ({ text, kind: "paragraph" })),
  code: [],
  boxLabels: [],
  chapterTitles: [],
  word: warmWord.map((text) => ({ text, style: "" })),
});
