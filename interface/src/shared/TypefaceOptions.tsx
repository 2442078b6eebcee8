// The delivered typefaces as the option groups of a typeface list, one group per category.
import { TYPEFACE_GROUPS } from "../data/typefaces";

export function TypefaceOptions() {
  return (
    <>
      {TYPEFACE_GROUPS.map((g) => (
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
