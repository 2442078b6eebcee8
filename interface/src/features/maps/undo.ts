// An undo history of at most a fixed number of steps; a new step drops the redo side.
export interface Step {
  undo: () => void;
  redo: () => void;
}

export const UNDO_STEPS = 60;

export class UndoHistory {
  private done: Step[] = [];
  private undone: Step[] = [];
  constructor(private readonly limit = UNDO_STEPS) {}

  push(step: Step): void {
    this.done.push(step);
    if (this.done.length > this.limit) this.done.splice(0, this.done.length - this.limit);
    this.undone = [];
  }
  undo(): boolean {
    const s = this.done.pop();
    if (!s) return false;
    s.undo();
    this.undone.push(s);
    return true;
  }
  redo(): boolean {
    const s = this.undone.pop();
    if (!s) return false;
    s.redo();
    this.done.push(s);
    return true;
  }
  get canUndo(): boolean {
    return this.done.length > 0;
  }
  get canRedo(): boolean {
    return this.undone.length > 0;
  }
  get size(): number {
    return this.done.length;
  }
}
