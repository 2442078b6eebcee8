// Non-fiction starting points: chapters with guidance to write over, example
// sources for the research list, and the book's document settings.
import type { DocNode } from "../../bridge/commands";

export type TemplateId = "blank" | "report" | "manual" | "business" | "proposal";

export interface TemplateSource {
  sourceType: "book" | "article" | "website" | "interview" | "study" | "other";
  title: string;
  notes: string;
}

export interface BookTemplate {
  id: TemplateId;
  name: string;
  hint: string;
  chapters: { title: string; guidance: string[] }[];
  sources: TemplateSource[];
  settings: Record<string, unknown>;
}

const numbered = { numbering: "decimal", citationStyle: "apa", contentsDepth: 2 };

export const TEMPLATES: readonly BookTemplate[] = [
  { id: "blank", name: "A blank book", hint: "One chapter and an empty page.", chapters: [], sources: [], settings: {} },
  {
    id: "report",
    name: "Report",
    hint: "Findings with a summary, method and recommendations.",
    chapters: [
      { title: "Executive Summary", guidance: ["Say in a few sentences what was studied, what was found and what you recommend.", "A busy reader should be able to stop here and still act."] },
      { title: "Introduction", guidance: ["Explain why this report exists: the question, who asked it and what is in scope."] },
      { title: "Method", guidance: ["Describe how the information was gathered and any limits the reader should know about."] },
      { title: "Findings", guidance: ["Set out what you found, one finding per section, with the evidence for each.", "Use figures and tables where they make a point clearer."] },
      { title: "Recommendations", guidance: ["List what should happen next, who should do it and by when."] },
    ],
    sources: [{ sourceType: "other", title: "Data behind the findings", notes: "Where the report's figures come from." }],
    settings: numbered,
  },
  {
    id: "manual",
    name: "User manual",
    hint: "Step-by-step help from first start to troubleshooting.",
    chapters: [
      { title: "Getting Started", guidance: ["Tell the reader what they need before they begin and how to set things up."] },
      { title: "Everyday Tasks", guidance: ["Walk through the most common tasks, one numbered list of steps per task."] },
      { title: "Advanced Features", guidance: ["Cover the features that experienced users reach for, with an example each."] },
      { title: "Troubleshooting", guidance: ["List common problems, what causes them and how to fix them."] },
    ],
    sources: [],
    settings: numbered,
  },
  {
    id: "business",
    name: "Business plan",
    hint: "The idea, the market, the numbers and the team.",
    chapters: [
      { title: "Executive Summary", guidance: ["Sum up the business, the opportunity and what you are asking for."] },
      { title: "The Business", guidance: ["Describe what you sell, to whom, and why customers will choose you."] },
      { title: "Market Analysis", guidance: ["Size the market, name the competitors and show where you fit."] },
      { title: "Operations and Team", guidance: ["Explain how the business runs day to day and who runs it."] },
      { title: "Financial Plan", guidance: ["Give the forecasts for the next three years and the assumptions behind them."] },
    ],
    sources: [{ sourceType: "study", title: "Market research", notes: "The figures used to size the market." }],
    settings: numbered,
  },
  {
    id: "proposal",
    name: "Proposal",
    hint: "A case for a project: problem, approach, plan and cost.",
    chapters: [
      { title: "The Problem", guidance: ["State the problem this proposal solves and who it affects."] },
      { title: "Proposed Approach", guidance: ["Describe what you will do and why it will work."] },
      { title: "Plan and Timeline", guidance: ["Break the work into stages with dates and deliverables."] },
      { title: "Budget", guidance: ["List the costs and what each one pays for."] },
    ],
    sources: [],
    settings: numbered,
  },
];

export const templateById = (id: string): BookTemplate => TEMPLATES.find((t) => t.id === id) ?? TEMPLATES[0];

/** Paragraphs of guidance text; the editor leaves them out of exports until they are changed. */
export function guidanceDoc(lines: string[]): DocNode {
  return {
    type: "doc",
    content: lines.map((text) => ({ type: "paragraph", attrs: { guidance: text }, content: [{ type: "text", text }] })),
  };
}

/** Words of a document: every text node followed by a space, split on white space. */
export function docWordCount(doc: DocNode): number {
  const parts: string[] = [];
  const walk = (n: DocNode) => {
    if (n.type === "sceneBreak") return;
    if (typeof n.text === "string" && !n.marks?.some((m) => m.type === "suggestionDelete")) parts.push(n.text, " ");
    n.content?.forEach(walk);
  };
  walk(doc);
  const text = parts.join("").trim();
  return text ? text.split(/\s+/).filter(Boolean).length : 0;
}
