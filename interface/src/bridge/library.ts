// The shelf: the books of the library, their stacks and order, the trash and the sample books.
import { invoke } from "./ipc";
import type { BookManifest, BookType, CoverImage } from "./book";

export interface ProjectSummary {
  id: string;
  folderName: string;
  title: string;
  revaro: string;
  coverImage: CoverImage;
  createdAt: string;
  updatedAt: string;
  bookType: BookType;
  seriesId: string | null;
  coverAspect: number | null;
  wordCount: number;
  wordGoal: number | null;
  archived: boolean;
}

export interface LibraryStack {
  id: string;
  books: string[];
  front: string;
  name: string;
  followLast: boolean;
}

export const listProjects = () => invoke<ProjectSummary[]>("list_projects");
export const listLibraryStacks = () => invoke<LibraryStack[]>("list_library_stacks");
export const saveLibraryStacks = (stacks: LibraryStack[]) => invoke<null>("save_library_stacks", { stacks });
export const reorderProjects = (order: string[]) => invoke<null>("reorder_projects", { order });
export const setProjectArchived = (id: string, archived: boolean) => invoke<null>("set_project_archived", { id, archived });
export const createProject = (a: { title: string; subtitle: string; revaro: string; synopsis: string; bookType: string }) =>
  invoke<[BookManifest, string]>("create_project", a);
/** Moves a book to the library's trash; replies the trash entry's name. */
export const deleteProject = (folderName: string) => invoke<string>("delete_project", { folderName });
export const renameProjectFolder = (folderName: string, newTitle: string) =>
  invoke<string>("rename_project_folder", { folderName, newTitle });
export const restoreProject = (trashEntry: string) => invoke<string>("restore_project", { trashEntry });
/** A picture of a book as a data URL. */
export const readProjectImage = (folderName: string, fileName: string) =>
  invoke<string>("read_project_image", { folderName, fileName });

export const ensureSampleProject = () => invoke<string>("ensure_sample_project");
export const ensureMapSampleProject = () => invoke<string>("ensure_map_sample_project");
export const ensureChildrenSampleProject = () => invoke<string>("ensure_children_sample_project");
