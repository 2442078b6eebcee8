// The author's commands on a cover design's selection, from the keys and the right-click menu:
// delete, select all, the clipboard, nudging, undo and redo. The design itself (its objects,
// geometry and history) is the Designer's; this only acts on it.
import { ActiveSelection, util, type FabricObject } from "fabric";
import { MAX_COVER_OBJECTS } from "./project";
import { EXTRA_PROPS, prepareObject, type DesignObject as Obj } from "./designObjects";
import type { Designer } from "./designer";

export class DesignEditing {
  private clipboard: Record<string, unknown>[] = [];
  private pastes = 0;

  constructor(readonly design: Designer) {
    // A right-click acts on what is under the pointer, as a left click would select it.
    design.canvas.on("contextmenu", ({ target }) => this.selectForMenu(target as Obj | undefined));
  }

  private get canvas() {
    return this.design.canvas;
  }

  private selectForMenu(target: Obj | undefined): void {
    const canvas = this.canvas;
    const active = canvas.getActiveObject() as (Obj & { isEditing?: boolean }) | undefined;
    if (active?.isEditing) return;
    if (!target || !target.selectable || target.role === "guide" || (target.role === "template" && !target.tpl)) return;
    if (canvas.getActiveObjects().includes(target)) return;
    canvas.setActiveObject(target);
    canvas.requestRenderAll();
  }

  get canPaste(): boolean {
    return this.clipboard.length > 0;
  }

  selected(): Obj[] {
    return (this.canvas.getActiveObjects() as Obj[]).filter((o) => o.role !== "guide" && !(o.role === "template" && !o.tpl));
  }

  deleteSelected(): void {
    const sel = this.selected().filter((o) => o.role !== "template");
    if (sel.length === 0) return;
    this.canvas.discardActiveObject();
    for (const o of sel) this.canvas.remove(o);
    this.design.changed();
  }

  selectAll(): void {
    const all = this.design.objects().filter((o) => o.selectable !== false);
    this.canvas.discardActiveObject();
    if (all.length === 1) this.canvas.setActiveObject(all[0]);
    else if (all.length > 1) {
      this.canvas.setActiveObject(new ActiveSelection(all, { canvas: this.canvas }));
    }
    this.canvas.requestRenderAll();
  }

  copy(): void {
    this.clipboard = this.selected().filter((o) => o.role !== "template").map((o) => o.toObject(EXTRA_PROPS) as Record<string, unknown>);
    this.pastes = 0;
  }

  cut(): void {
    this.copy();
    this.deleteSelected();
  }

  async paste(): Promise<void> {
    if (this.clipboard.length === 0) return;
    // Never more than a stored design may hold, or it could not be opened again.
    if (this.design.objects().length + this.clipboard.length > MAX_COVER_OBJECTS) return;
    this.pastes += 1;
    const made = (await util.enlivenObjects(this.clipboard)) as Obj[];
    for (const o of made) {
      o.set({ left: (o.left ?? 0) + 20 * this.pastes, top: (o.top ?? 0) + 20 * this.pastes });
      prepareObject(o);
      this.canvas.add(o);
    }
    if (made.length === 1) this.canvas.setActiveObject(made[0]);
    this.canvas.requestRenderAll();
    this.design.changed();
  }

  async duplicate(): Promise<void> {
    this.copy();
    await this.paste();
  }

  nudge(dx: number, dy: number): void {
    const sel = this.selected().filter((o) => !o.lockMovementX);
    if (sel.length === 0) return;
    const active = this.canvas.getActiveObject();
    if (active && sel.length > 1) {
      active.set({ left: (active.left ?? 0) + dx, top: (active.top ?? 0) + dy });
      active.setCoords();
    } else for (const o of sel) {
      o.set({ left: (o.left ?? 0) + dx, top: (o.top ?? 0) + dy });
      o.setCoords();
    }
    this.canvas.requestRenderAll();
    this.design.changed();
  }

  /** Handles the designer's keys; true when the key was taken. */
  async key(e: KeyboardEvent): Promise<boolean> {
    const active = this.canvas.getActiveObject() as (FabricObject & { isEditing?: boolean }) | undefined;
    if (active?.isEditing) return false;
    const ctrl = e.ctrlKey || e.metaKey;
    const k = e.key.toLowerCase();
    const step = e.shiftKey ? 10 : 1;
    if (ctrl && k === "z" && !e.shiftKey) await this.design.undo();
    else if (ctrl && (k === "y" || (k === "z" && e.shiftKey))) await this.design.redo();
    else if (!ctrl && (e.key === "Delete" || e.key === "Backspace")) this.deleteSelected();
    else if (ctrl && k === "a") this.selectAll();
    else if (ctrl && k === "c") this.copy();
    else if (ctrl && k === "x") this.cut();
    else if (ctrl && k === "v") await this.paste();
    else if (ctrl && k === "d") await this.duplicate();
    else if (e.key === "ArrowLeft") this.nudge(-step, 0);
    else if (e.key === "ArrowRight") this.nudge(step, 0);
    else if (e.key === "ArrowUp") this.nudge(0, -step);
    else if (e.key === "ArrowDown") this.nudge(0, step);
    else return false;
    return true;
  }
}
