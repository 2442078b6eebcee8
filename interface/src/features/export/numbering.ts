// The numbering and reference rules live in shared/ so the editor uses the very same functions.
export * from "../../shared/numbering";
