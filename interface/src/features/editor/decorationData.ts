// What the editor library keeps with a decoration when it is made (its third argument): read in
// one place, as plain data, by the views and plugins that look for their own keys in it.
import type { Decoration } from "@tiptap/pm/view";

/** The value a decoration was given under `key`, or undefined. */
export const decorationValue = (d: Decoration, key: string): unknown => (d.spec as Record<string, unknown> | undefined)?.[key];
