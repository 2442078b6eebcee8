// Every back-end command the interface calls, typed, by area; this index gathers them. Screens
// call these functions, never `invoke` with a literal name.

// The book: its files, the shelf, the story bible and planning, exports.
export * from "./book";
export * from "./library";
export * from "./storyBible";
export * from "./planning";
export * from "./exportFiles";
// The studio's own files and backups on this computer.
export * from "./settings";
export * from "./backups";
// The cloud (failures are CloudError objects): account, backups, shared books, exchange files.
export * from "./cloudAccount";
export * from "./cloudBackup";
export * from "./collaboration";
export * from "./exchange";
// Speech and media: the voice engines, the audiobook session, dictation, the book video.
export * from "./narration";
export * from "./audiobook";
export * from "./dictation";
export * from "./video";
// Raw-body headers spell texts in hexadecimal; jobs take a call their tests can stand in for.
export { hexUtf8, type Call } from "./ipc";
