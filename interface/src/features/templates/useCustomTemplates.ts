// One of the user's template lists as a screen works with it: read when asked, an item added,
// an item removed with an undo. Every kind of template (board, arguments, canvas, character)
// keeps its own list in the one library-wide document.
import { useCallback, useState } from "react";
import { notify } from "../../stores/notices";
import { changeCustomList, loadCustomTemplates, type CustomTemplates, type TemplateList } from "./customTemplates";

export interface NamedTemplate {
  id: string;
  name: string;
  summary?: string;
}

export function useCustomTemplates<T extends NamedTemplate>(list: TemplateList, read: (raw: unknown) => T | null) {
  const [items, setItems] = useState<T[] | null>(null);
  const show = useCallback((doc: CustomTemplates) => setItems(doc[list].map(read).filter((t): t is T => t !== null)), [list, read]);

  const load = useCallback(() => {
    loadCustomTemplates().then(show, (e) => {
      setItems([]);
      notify.error("Couldn't read your templates", e);
    });
  }, [show]);

  /** Keeps a new template (as stored); true when it was written. */
  const save = async (template: T): Promise<boolean> => {
    try {
      show(await changeCustomList(list, (old) => [...old, template]));
    } catch (e) {
      notify.error("Couldn't save the template", e);
      return false;
    }
    notify.success("Template saved", template.summary ? `"${template.name}": ${template.summary}` : `"${template.name}"`);
    return true;
  };

  const remove = async (template: T) => {
    const isIt = (t: unknown) => !!t && typeof t === "object" && (t as { id?: unknown }).id === template.id;
    let removed: unknown = null;
    try {
      show(
        await changeCustomList(list, (old) => {
          removed = old.find(isIt) ?? null;
          return old.filter((t) => !isIt(t));
        }),
      );
    } catch (e) {
      notify.error("Couldn't delete the template", e);
      return;
    }
    notify.undo("Template deleted", `"${template.name}" was removed.`, () => {
      void changeCustomList(list, (old) => (removed && !old.some(isIt) ? [...old, removed] : old)).then(show, (e) => notify.error("Couldn't undo", e));
    });
  };

  return { items, load, save, remove };
}
