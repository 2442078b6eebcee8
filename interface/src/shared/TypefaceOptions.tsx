// The delivered typefaces as the option groups of a typeface list, one group per category.
import { TYPEFACE_GROUPS } from "../data/typefaces";

/**
 * `decorative`: also the program's own decorative capitals, a list for initials and words set
 * apart; a book's text face never takes them (they have capitals only).
 */
export function TypefaceOptions({ decorative = false }: { decorative?: boolean }) {
  return (
    <>
      {TYPEFACE_GROUPS.filter((g) => decorative || g.category !== "decorative").map((g) => (
        <optgroup key={g.category} label={g.label} data-category={g.category}>
          {g.faces.map((t) => (
            <option key={t.id} value={t.id}>
              {t.label}
            </option>
          ))}
        </optgroup>
      ))}
    </>
  );
}
