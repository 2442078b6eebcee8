// Moved to src/stores/bookStructure; kept so code still importing the old path compiles.
export * from "../../stores/bookStructure";
