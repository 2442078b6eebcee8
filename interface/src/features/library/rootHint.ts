// What an author can do when the library folder can't be reached. The
// back end's own words ("unknown path", an operating-system error) say what
// failed, not where the books live or how to mend it.
export const NO_DOCUMENTS_HINT =
  "Vernaco keeps your books in a folder “Tamsu Revaro” inside your Documents folder, and this desktop names no Documents folder. " +
  "Run xdg-user-dirs-update in a terminal (it comes with the package xdg-user-dirs), then start Vernaco again.";

export const ROOT_UNWRITABLE_HINT =
  "Vernaco keeps your books in a folder “Tamsu Revaro” inside your Documents folder and couldn't open or create it there. " +
  "Check that your Documents folder exists and that you may write in it, then start Vernaco again.";

export function libraryRootHint(error: string): string {
  return error.trim() === "unknown path" ? NO_DOCUMENTS_HINT : ROOT_UNWRITABLE_HINT;
}
