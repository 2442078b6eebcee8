// What a feature adds to the interface's own context menu, for the element under the pointer
// (spelling, dictation, the cover designer, …). The menu itself belongs to the app; features
// reach it only through this list.

export interface MenuItem {
  label: string;
  shortcut?: string;
  run: () => void;
}

/** Items for the element under the pointer; a feature's come before the text field's own. */
export type MenuProvider = (target: Element) => MenuItem[];
const providers: MenuProvider[] = [];

export function addContextMenuProvider(p: MenuProvider): () => void {
  providers.push(p);
  return () => {
    const i = providers.indexOf(p);
    if (i >= 0) providers.splice(i, 1);
  };
}

export function menuProviders(): readonly MenuProvider[] {
  return providers;
}
