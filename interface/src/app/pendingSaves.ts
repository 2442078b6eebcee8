// Moved to src/shared; kept so code still importing the old path compiles.
export * from "../shared/pendingSaves";
