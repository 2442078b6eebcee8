// The name under which the typesetter's file leaves its answer function when the page loads it
// itself (where no worker can run).
import type { TypesetReply, TypesetRequest } from "./typesetWorker";

export const PAGE_TYPESETTER = "__vernacoTypesetter";

export interface PageTypesetter {
  answer(req: TypesetRequest): Promise<TypesetReply>;
}
