// Figure and equation editors load on first use, each returning the new description (or null
// when closed without change).
import type { FigureType } from "../../../document/figures";

export function openFigureEditor(type: FigureType, design: unknown, isNew: boolean): Promise<unknown | null> {
  return import("./FigureEditors").then((m) => m.showFigureEditor(type, design, isNew));
}

export function openEquationEditor(tex: string, isNew: boolean, display: boolean): Promise<string | null> {
  return import("../equations/EquationEditor").then((m) => m.showEquationEditor(tex, isNew, display));
}
