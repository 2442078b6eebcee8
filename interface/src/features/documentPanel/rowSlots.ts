// Where deleted rows of a list stood, so that each undo puts its row back in its own place even
// when several rows were deleted and their notices are undone in any order.
//
// The list is kept as slots: a live slot per row the list holds, and an empty slot where a deleted
// row waits for its undo. A row's place is then the number of live slots before its own.

interface Slot {
  live: boolean;
}

export class RowSlots {
  private slots: Slot[] = [];

  /** Lines the live slots up with the list's rows by position (rows edited, added at the end, or
   * dropped by someone else keep the waiting slots where they were among the others). */
  private follow(length: number) {
    let live = this.slots.filter((s) => s.live).length;
    while (live < length) {
      this.slots.push({ live: true });
      live++;
    }
    for (let i = this.slots.length - 1; i >= 0 && live > length; i--) {
      if (!this.slots[i].live) continue;
      this.slots.splice(i, 1);
      live--;
    }
  }

  /** Marks the row at `index` of a list of `length` rows as deleted; returns its slot. */
  delete(length: number, index: number): Slot {
    this.follow(length);
    let seen = -1;
    for (const s of this.slots) {
      if (s.live && ++seen === index) {
        s.live = false;
        return s;
      }
    }
    // An index past the end: the row was not there to delete; its undo appends it.
    const s = { live: false };
    this.slots.push(s);
    return s;
  }

  /** Where the row of `slot` goes back into a list of `length` rows, and marks it live again. */
  restore(length: number, slot: Slot): number {
    this.follow(length);
    const at = this.slots.indexOf(slot);
    if (at < 0 || slot.live) return length;
    slot.live = true;
    return this.slots.slice(0, at).filter((s) => s.live).length;
  }
}
