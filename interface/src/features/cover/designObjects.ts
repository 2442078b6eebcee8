// What a cover design's objects carry beyond the canvas library's own properties, and the
// canvas units the design is measured in.
import type { FabricObject } from "fabric";
import { UNITS, type Rect as InRect } from "./geometry";

/** Properties kept with every stored object beyond the library's own. */
export const EXTRA_PROPS = ["autoColor", "smartBg", "fx", "place", "role", "tpl"];

export type Place = "front" | "back" | "spine" | "wrap";

/** An object on the design surface; guides and the back-cover template are marked by their role. */
export type DesignObject = FabricObject & { role?: string; autoColor?: boolean; smartBg?: string; place?: Place; tpl?: "blurb" | "bio" };

/** A rectangle in inches, in canvas units. */
export const inUnits = (r: InRect): InRect => ({ x: r.x * UNITS, y: r.y * UNITS, w: r.w * UNITS, h: r.h * UNITS });

/** What every object on the surface is given: no flipping by scaling; a smart background stays put. */
export function prepareObject(o: DesignObject): void {
  o.set({ lockScalingFlip: true });
  if (o.smartBg) o.set({ selectable: false, evented: false });
}
