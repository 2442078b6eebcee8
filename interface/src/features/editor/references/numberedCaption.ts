// A figure whose caption the live numbering shows under it ("Figure 2. …"): the references
// plugin marks its node so the figure's own view leaves its plain caption out.
import type { Decoration } from "@tiptap/pm/view";
import { decorationValue } from "../decorationData";

/** The key in a decoration's own data that marks a figure's caption as shown, numbered, under it. */
export const NUMBERED_CAPTION = "vnNumberedCaption";

/** Whether a node's decorations say its caption is shown numbered under it. */
export const captionNumbered = (decorations: readonly Decoration[] | undefined): boolean =>
  !!decorations?.some((d) => decorationValue(d, NUMBERED_CAPTION) === true);
