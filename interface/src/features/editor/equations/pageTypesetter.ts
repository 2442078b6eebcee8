// The name under which the typesetter's file leaves its functions when the page loads it
// itself (where no worker can run).
export const PAGE_TYPESETTER = "__vernacoTypesetter";
