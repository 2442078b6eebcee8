// Moved to src/shared/wordCount; kept so code still importing the old path compiles.
export * from "../../shared/wordCount";
