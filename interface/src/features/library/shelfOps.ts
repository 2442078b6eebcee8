// Pure operations on the shelf: reordering items, stacking and taking out.
import type { LibraryStack, ProjectSummary } from "../../bridge/commands";
import type { ShelfItem } from "../../stores/library";
import { newUuid } from "../../shared/ids";

export const itemKey = (i: ShelfItem) => (i.kind === "book" ? i.book.id : `stack:${i.stack.id}`);
export const itemBooks = (i: ShelfItem): ProjectSummary[] => (i.kind === "book" ? [i.book] : i.books);

/** The shelf books in order once `from` is moved to position `to`. */
export function moveItem(items: ShelfItem[], from: number, to: number): ProjectSummary[] {
  const next = [...items];
  const [moved] = next.splice(from, 1);
  next.splice(Math.max(0, Math.min(to, next.length)), 0, moved);
  return next.flatMap(itemBooks);
}

/**
 * Stacks the dragged item onto the target: its books join the target's stack, or a
 * new stack is made of the target book followed by them. Returns the new stacks
 * and shelf order (the dragged books right after the target's).
 */
export function stackOnto(items: ShelfItem[], stacks: LibraryStack[], dragged: ShelfItem, target: ShelfItem): { stacks: LibraryStack[]; order: ProjectSummary[] } {
  const draggedBooks = itemBooks(dragged);
  const draggedIds = new Set(draggedBooks.map((b) => b.id));
  const draggedStackId = dragged.kind === "stack" ? dragged.stack.id : null;
  let nextStacks = stacks.filter((s) => s.id !== draggedStackId).map((s) => ({ ...s, books: s.books.filter((id) => !draggedIds.has(id)) }));
  let targetStack: LibraryStack;
  if (target.kind === "stack") {
    targetStack = { ...target.stack, books: [...target.stack.books.filter((id) => !draggedIds.has(id)), ...draggedBooks.map((b) => b.id)] };
    nextStacks = nextStacks.map((s) => (s.id === targetStack.id ? targetStack : s));
  } else {
    targetStack = {
      id: newUuid(),
      books: [target.book.id, ...draggedBooks.map((b) => b.id)],
      front: target.book.id,
      name: dragged.kind === "stack" ? dragged.stack.name : "",
      followLast: dragged.kind === "stack" ? dragged.stack.followLast : false,
    };
    // The target may still be named by a stack not shown (its other books archived);
    // it now belongs to the new stack only, so a restore does not take it back.
    nextStacks = [...nextStacks.map((s) => ({ ...s, books: s.books.filter((id) => id !== target.book.id) })), targetStack];
  }
  const order: ProjectSummary[] = [];
  for (const it of items) {
    if (itemKey(it) === itemKey(dragged)) continue;
    order.push(...itemBooks(it));
    if (itemKey(it) === itemKey(target)) order.push(...draggedBooks);
  }
  return { stacks: nextStacks, order };
}

/** Takes one book out of a stack: with more than two it leaves (placed after the others), with two the stack dissolves. */
export function takeOut(stacks: LibraryStack[], stackId: string, bookId: string): LibraryStack[] {
  return stacks.flatMap((s) => {
    if (s.id !== stackId) return [s];
    if (s.books.length <= 2) return [];
    const books = s.books.filter((id) => id !== bookId);
    return [{ ...s, books, front: s.front === bookId ? books[0] : s.front }];
  });
}

/** Natural, case-insensitive title order. */
export function byTitle(a: ProjectSummary, b: ProjectSummary): number {
  return a.title.localeCompare(b.title, undefined, { numeric: true, sensitivity: "base" });
}

/**
 * The shelf order once a book was taken out of its stack: the book goes right
 * after the last of the stack's other books.
 */
export function orderAfterTakeOut(shelfBooks: ProjectSummary[], stackBookIds: string[], bookId: string): ProjectSummary[] {
  const leaving = shelfBooks.find((p) => p.id === bookId);
  if (!leaving) return shelfBooks;
  const order = shelfBooks.filter((p) => p.id !== bookId);
  const others = new Set(stackBookIds.filter((id) => id !== bookId));
  let last = -1;
  order.forEach((p, i) => {
    if (others.has(p.id)) last = i;
  });
  order.splice(last < 0 ? order.length : last + 1, 0, leaving);
  return order;
}

/**
 * A stack after its shown books were put in a new order: the chosen order first,
 * then the books it holds that are not shown (archived ones stack again when restored).
 */
export function reorderStack(stack: LibraryStack, chosen: string[]): LibraryStack {
  const rest = stack.books.filter((id) => !chosen.includes(id));
  return { ...stack, books: [...chosen, ...rest] };
}
