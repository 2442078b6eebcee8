// Planning: beat and argument boards, the outline document, freeform canvases and board
// templates of a book; the library's notes and to-dos.
import { invoke } from "./ipc";

export interface BoardColumn {
  id: string;
  title: string;
  color?: string;
  collapsed?: boolean;
}

export interface BeatCard {
  schemaVersion: number;
  id: string;
  title: string;
  summary: string;
  goal: string;
  conflict: string;
  outcome: string;
  charactersInvolved: string;
  loreInvolved: string;
  chapters: string;
  chapterId?: string;
  tags: string[];
  columnId: string | null;
  boardOrder: number;
  timelineOrder: number;
  createdAt: string;
  updatedAt: string;
}

export interface ArgumentCard {
  schemaVersion: number;
  id: string;
  title: string;
  claim: string;
  evidence: string;
  counterpoints: string;
  sourcesInvolved: string;
  chapters: string;
  tags: string[];
  columnId: string | null;
  boardOrder: number;
  createdAt: string;
  updatedAt: string;
}

export interface BeatOrderUpdate {
  id: string;
  columnId: string | null;
  boardOrder: number;
  timelineOrder: number;
}

export interface ArgumentOrderUpdate {
  id: string;
  columnId: string | null;
  boardOrder: number;
}

export interface OutlineDocument {
  schemaVersion: number;
  doc: unknown;
}

export interface NoteField {
  key: string;
  label: string;
  value: string;
}

export interface NoteEntry {
  schemaVersion: number;
  id: string;
  kind: "general" | "bookIdea" | string;
  title: string;
  updatedAt: string;
  notes: string;
  fields: NoteField[];
}

export interface Subtask {
  id: string;
  title: string;
  done: boolean;
}

export interface TodoItem {
  schemaVersion: number;
  id: string;
  title: string;
  summary: string;
  dueDate: string | null;
  done: boolean;
  createdAt: string;
  updatedAt: string;
  boardId: string | null;
  priority: "high" | "low" | null;
  subtasks: Subtask[];
  showOnHome: boolean;
}

export interface TodoBoard {
  id: string;
  name: string;
  bookFolder: string | null;
  createdAt: string;
  order?: number;
}

export const listBeats = (folderName: string) => invoke<BeatCard[]>("list_beats", { folderName });
export const writeBeat = (folderName: string, beat: BeatCard) => invoke<null>("write_beat", { folderName, beat });
export const deleteBeat = (folderName: string, beatId: string) => invoke<null>("delete_beat", { folderName, beatId });
export const reorderBeats = (folderName: string, updates: BeatOrderUpdate[]) => invoke<null>("reorder_beats", { folderName, updates });
export const listArguments = (folderName: string) => invoke<ArgumentCard[]>("list_arguments", { folderName });
export const writeArgument = (folderName: string, card: ArgumentCard) => invoke<null>("write_argument", { folderName, card });
export const deleteArgument = (folderName: string, argumentId: string) => invoke<null>("delete_argument", { folderName, argumentId });
export const reorderArguments = (folderName: string, updates: ArgumentOrderUpdate[]) =>
  invoke<null>("reorder_arguments", { folderName, updates });
export const readOutlineDocument = (folderName: string) => invoke<OutlineDocument>("read_outline_document", { folderName });
export const writeOutlineDocument = (folderName: string, document: OutlineDocument) =>
  invoke<null>("write_outline_document", { folderName, document });
export const readFreeform = (folderName: string) => invoke<unknown>("read_freeform", { folderName });
export const writeFreeform = (folderName: string, document: unknown) => invoke<null>("write_freeform", { folderName, document });
export const writeCustomTemplates = (document: unknown) => invoke<null>("write_custom_templates", { document });
export const readCustomTemplates = () => invoke<unknown>("read_custom_templates");
export const listNotes = () => invoke<NoteEntry[]>("list_notes");
export const writeNote = (entry: NoteEntry) => invoke<null>("write_note", { entry });
export const deleteNote = (entryId: string) => invoke<null>("delete_note", { entryId });
export const listTodos = () => invoke<TodoItem[]>("list_todos");
export const writeTodo = (item: TodoItem) => invoke<null>("write_todo", { item });
export const deleteTodo = (todoId: string) => invoke<null>("delete_todo", { todoId });
export const listTodoBoards = () => invoke<TodoBoard[]>("list_todo_boards");
export const writeTodoBoard = (board: TodoBoard) => invoke<null>("write_todo_board", { board });
export const deleteTodoBoard = (boardId: string) => invoke<null>("delete_todo_board", { boardId });
