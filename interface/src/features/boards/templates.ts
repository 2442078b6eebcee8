// Built-in beat templates: each adds its columns and cards to a board.
import type { BoardTemplate, TemplateCard } from "./boardModel";

const cards = (column: string, rows: [string, string][]): TemplateCard[] => rows.map(([title, summary]) => ({ title, summary, column }));

export const BEAT_TEMPLATES: BoardTemplate[] = [
  {
    id: "fichtean-curve",
    name: "Fichtean Curve",
    category: "Classic",
    summary: "Straight into a run of rising crises, then a short fall.",
    cards: [
      ...cards("Rising action", [
        ["First crisis", "Open in trouble: the story starts at a moment of tension."],
        ["Second crisis", "A new problem, worse than the first."],
        ["Third crisis", "Backstory arrives here, woven into the action."],
        ["Fourth crisis", "The pressure nears breaking point."],
      ]),
      ...cards("Climax", [["Climax", "The highest point of tension, where everything is decided."]]),
      ...cards("Falling action", [["Falling action", "What the climax leaves behind, told briefly."]]),
    ],
  },
  {
    id: "save-the-cat",
    name: "Save the Cat",
    category: "Screenwriting",
    summary: "Fifteen beats from opening image to final image.",
    cards: [
      ...cards("Act One", [
        ["Opening Image", "A snapshot of the hero's life before the change."],
        ["Theme Stated", "Someone hints at what the story is really about."],
        ["Set-Up", "The hero's world, flaws and what they lack."],
        ["Catalyst", "The event that turns the hero's world upside down."],
        ["Debate", "The hero hesitates: should they go?"],
      ]),
      ...cards("Act Two", [
        ["Break into Two", "The hero chooses to act and enters a new world."],
        ["B Story", "A new relationship that carries the theme."],
        ["Fun and Games", "The promise of the premise: the story the reader came for."],
        ["Midpoint", "A false victory or a false defeat; the stakes rise."],
        ["Bad Guys Close In", "Doubt, jealousy and enemies tighten their grip."],
        ["All Is Lost", "The lowest point; something or someone is lost."],
        ["Dark Night of the Soul", "The hero mourns and finds the lesson at last."],
      ]),
      ...cards("Act Three", [
        ["Break into Three", "The solution, found through the B story."],
        ["Finale", "The hero puts the lesson to work and wins."],
        ["Final Image", "The opposite of the opening image: proof of change."],
      ]),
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
    id: "heros-journey",
    name: "The Hero's Journey",
    category: "Classic",
    summary: "Twelve stages of departure, initiation and return.",
    cards: [
      ...cards("Departure", [
        ["The Ordinary World", "The hero at home, before the adventure."],
        ["The Call to Adventure", "A problem or a challenge appears."],
        ["Refusal of the Call", "Fear or duty holds the hero back."],
        ["Meeting the Mentor", "Someone gives advice, training or a gift."],
        ["Crossing the Threshold", "The hero leaves the known world."],
      ]),
      ...cards("Initiation", [
        ["Tests, Allies, Enemies", "The hero learns the rules of the new world."],
        ["Approach to the Inmost Cave", "Preparing for the great ordeal."],
        ["The Ordeal", "A life-or-death crisis."],
        ["The Reward", "The hero seizes what they came for."],
      ]),
      ...cards("Return", [
        ["The Road Back", "The consequences follow the hero home."],
        ["The Resurrection", "A final test; the hero is reborn."],
        ["Return with the Elixir", "The hero comes home changed, bringing something of value."],
      ]),
    ],
  },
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
    id: "story-circle",
    name: "Story Circle",
    category: "Classic",
    summary: "Eight steps around a circle: a need, a journey and a change.",
    cards: cards("The circle", [
      ["You", "A character in a zone of comfort."],
      ["Need", "But they want something."],
      ["Go", "They enter an unfamiliar situation."],
      ["Search", "They adapt to it."],
      ["Find", "They get what they wanted."],
      ["Take", "They pay a heavy price for it."],
      ["Return", "They return to their familiar situation."],
      ["Change", "Having changed."],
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
  {
    id: "mystery",
    name: "Mystery / Whodunit",
    category: "Genre",
    summary: "A crime, the clues, the false trails and the reveal.",
    cards: [
      ...cards("The crime", [
        ["The crime", "What happened, to whom, and what the reader is shown of it."],
        ["The detective", "Who investigates and why it matters to them."],
      ]),
      ...cards("The investigation", [
        ["First clues", "The evidence and the first suspects."],
        ["Red herring", "A false trail that looks convincing."],
        ["Complication", "A second crime or a threat to the detective."],
        ["The key clue", "The detail that makes everything fall into place."],
      ]),
      ...cards("The solution", [
        ["The reveal", "The detective explains who did it and how."],
        ["Aftermath", "Justice, or its absence, and what it costs."],
      ]),
    ],
  },
  {
    id: "romance",
    name: "Romance Beats",
    category: "Genre",
    summary: "Meet, fall, break apart and come back together.",
    cards: [
      ...cards("Setup", [
        ["Each alone", "Both leads and what is missing in their lives."],
        ["Meet-cute", "The leads meet, often with friction."],
      ]),
      ...cards("Falling in love", [
        ["No way", "Reasons they can't or won't be together."],
        ["Adhesion", "Something forces them to stay close."],
        ["Deepening", "They see each other truly; the first intimacy."],
      ]),
      ...cards("Retreat", [
        ["Doubt", "Old wounds and fears return."],
        ["The break-up", "The relationship falls apart."],
      ]),
      ...cards("Fighting for love", [
        ["Grand gesture", "One of them risks everything."],
        ["Happily ever after", "Together, and changed for the better."],
      ]),
    ],
  },
  {
    id: "character-arc",
    name: "Character Arc (Positive Change)",
    category: "Character",
    summary: "A character who believes a lie and comes to the truth.",
    cards: [
      ...cards("Act I", [
        ["The lie", "The false belief the character lives by."],
        ["The want and the need", "What they chase, and what they truly need."],
        ["The ghost", "The wound in the past that made the lie."],
        ["Characteristic moment", "A scene that shows the lie at work."],
      ]),
      ...cards("Act II", [
        ["First plot point", "The character leaves the normal world, still believing the lie."],
        ["Moment of truth", "At the midpoint they glimpse the truth."],
        ["Acting on the truth", "They begin to change, with setbacks."],
      ]),
      ...cards("Act III", [
        ["Rejecting the lie", "The character lets the lie go for good."],
        ["Climax", "They act on the truth when it matters most."],
        ["Resolution", "The changed character in a changed world."],
      ]),
    ],
  },
  {
    id: "subplots",
    name: "Subplot Tracker",
    category: "Tracking",
    summary: "Columns for the main plot and the threads around it.",
    cards: [
      ...cards("Main plot", [["Main plot", "The spine of the story: what the hero wants and what stops them."]]),
      ...cards("Subplot A", [["Subplot A", "A second thread, such as a relationship; how it touches the main plot."]]),
      ...cards("Subplot B", [["Subplot B", "A third thread; where it starts, turns and ends."]]),
      ...cards("Threads to tie up", [["Loose ends", "Promises made to the reader that must be kept before the end."]]),
    ],
  },
];

// Key-argument starting points for the four kinds of non-fiction book.
export const ARGUMENT_TEMPLATES: BoardTemplate[] = [
  {
    id: "report",
    name: "Report",
    category: "Non-fiction",
    summary: "The question, what was found and what should happen next.",
    cards: [
      ...cards("Question", [["Why this report", "The question asked, who asked it and what is in scope."]]),
      ...cards("Findings", [["Finding 1", "The first thing the evidence shows."], ["Finding 2", "The second thing the evidence shows."], ["Limits", "What the method cannot tell the reader."]]),
      ...cards("Recommendations", [["Recommendation", "What should happen, who should do it and by when."]]),
    ],
  },
  {
    id: "manual",
    name: "User manual",
    category: "Non-fiction",
    summary: "What the reader must be able to do after each part.",
    cards: [
      ...cards("Getting started", [["Ready to begin", "The reader has what they need and has set things up."]]),
      ...cards("Everyday tasks", [["The common task", "The reader can do the task most people come for."], ["The second task", "Another task the reader does often."]]),
      ...cards("Troubleshooting", [["When it goes wrong", "The reader can recognise and fix the usual problems."]]),
    ],
  },
  {
    id: "business",
    name: "Business plan",
    category: "Non-fiction",
    summary: "Why the idea works, for whom, and why this team.",
    cards: [
      ...cards("Opportunity", [["The problem", "What customers struggle with today."], ["The offer", "What you sell and why it solves the problem."]]),
      ...cards("Market", [["Who buys", "The customers and how many there are."], ["Competition", "Who else serves them and where you fit."]]),
      ...cards("Numbers", [["It pays", "Costs, prices and when the business breaks even."]]),
      ...cards("Team", [["Why us", "The people and what they bring."]]),
    ],
  },
  {
    id: "proposal",
    name: "Proposal",
    category: "Non-fiction",
    summary: "The need, the plan, the cost and the benefit.",
    cards: [
      ...cards("Need", [["The need", "What is wrong or missing now, and for whom."]]),
      ...cards("Plan", [["The approach", "What you propose to do and why it will work."], ["Timeline", "The steps and when each is done."]]),
      ...cards("Case", [["Cost", "What it takes in money and time."], ["Benefit", "What the reader gains if they say yes."]]),
    ],
  },
];

export const builtInTemplates = (kind: "beats" | "arguments") => (kind === "beats" ? BEAT_TEMPLATES : ARGUMENT_TEMPLATES);
