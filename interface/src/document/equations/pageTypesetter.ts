// What the typesetter takes and gives, wherever it runs (beside the page or in it), and the name
// under which its file leaves its answer function when the page loads it itself (where no worker
// can run).
import type { Picture } from "./measure";

export interface TypesetRequest {
  id: number;
  /** The kept-formula key: display or inline and the trimmed formula. */
  key: string;
  formula: string;
  display: boolean;
  want: "svg" | "mathml";
}

/** Id 0 with nothing else: the typesetter has loaded (sent once, before any answer). */
export type TypesetReply = { id: number; picture: Picture } | { id: number; text: string } | { id: number; error: string } | { id: 0 };

export const PAGE_TYPESETTER = "__vernacoTypesetter";

export interface PageTypesetter {
  answer(req: TypesetRequest): Promise<TypesetReply>;
}
