// Built-in beat templates: each adds its columns and cards to a board.
import type { BoardTemplate, TemplateCard } from "./boardModel";

const cards = (column: string, rows: [string, string][]): TemplateCard[] => rows.map(([title, summary]) => ({ title, summary, column }));

export const BEAT_TEMPLATES: BoardTemplate[] = [
  {
    id: "three-act",
    name: "Three-Act Structure",
    category: "Classic",
    summary: "Setup, confrontation and resolution.",
    cards: [
      ...cards("Act I", [["Opening image", "Who the hero is before the story starts."], ["Inciting incident", "The event that starts the story."], ["Plot point one", "The hero commits to the journey."]]),
      ...cards("Act II", [["Rising action", "Obstacles grow."], ["Midpoint", "A reversal raises the stakes."], ["Plot point two", "All seems lost."]]),
      ...cards("Act III", [["Climax", "The final confrontation."], ["Resolution", "The new normal."]]),
    ],
  },
  {
    id: "seven-point",
    name: "Seven-Point Story Structure",
    category: "Classic",
    summary: "Hook to resolution in seven turns.",
    cards: cards("Seven points", [
      ["Hook", "The hero's starting state."],
      ["Plot turn 1", "The call that changes things."],
      ["Pinch 1", "Pressure from the antagonist."],
      ["Midpoint", "The hero starts to act."],
      ["Pinch 2", "Everything goes wrong."],
      ["Plot turn 2", "The hero finds the last piece."],
      ["Resolution", "The end state, opposite of the hook."],
    ]),
  },
  {
    id: "freytag",
    name: "Freytag's Pyramid",
    category: "Classic",
    summary: "Five parts around a central climax.",
    cards: cards("Pyramid", [
      ["Exposition", "The world and its people."],
      ["Rising action", "Complications build."],
      ["Climax", "The turning point."],
      ["Falling action", "Consequences unfold."],
      ["Dénouement", "The ending settles."],
    ]),
  },
  {
    id: "kishotenketsu",
    name: "Kishōtenketsu",
    category: "Beyond conflict",
    summary: "Introduction, development, twist, reconciliation.",
    cards: cards("Four parts", [
      ["Ki", "Introduce the characters and setting."],
      ["Shō", "Develop them without a major change."],
      ["Ten", "An unexpected twist."],
      ["Ketsu", "Bring the parts together."],
    ]),
  },
];
