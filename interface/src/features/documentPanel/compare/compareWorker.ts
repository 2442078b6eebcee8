// The paragraph alignment and word differences run here, away from the page.
import { answerCalls } from "../../../shared/workerCalls";
import { comparePlan, type PlanInput } from "./plan";

answerCalls((input: string) => JSON.stringify(comparePlan(JSON.parse(input) as PlanInput)));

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
