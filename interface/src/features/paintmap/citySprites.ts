// Painted city-map sprites: counts built in (the manifest is not read); the
// pictures live at /paintmap/city/<style>/<kind>/<n>.webp.

export const CITY_STYLES = {
  aerial: {
    label: "Aerial: 16th-century bird's-eye city views",
    kinds: { block: 105, house: 40, church: 20, bridge: 15, tree: 50, windmill: 20, fountain: 30, monument: 30, section: 10, boat: 10, sectionh: 8 },
  },
  walled: {
    label: "Walled: walled towns, gates and rows of houses",
    kinds: {
      block: 65, house: 32, row: 34, landmark: 65, castle: 7, fountain: 16, monument: 21, tower: 18, gate: 27, section: 98, tree: 130,
      forest: 7, people: 78, animal: 15, pond: 6, rocks: 6, wallh: 16, wallv: 10, sectionh: 40, sectionv: 40, fenceh: 2, fencev: 2,
    },
  },
  pastoral: {
    label: "Pastoral: 17th-century villages, mills and manors",
    kinds: {
      house: 60, manor: 50, hamlet: 10, town: 70, church: 105, castle: 20, landmark: 35, windmill: 50, monument: 50, bridge: 30,
      tree: 90, forest: 80, hill: 60, pond: 10,
    },
  },
} as const satisfies Record<string, { label: string; kinds: Record<string, number> }>;

export type CityStyle = keyof typeof CITY_STYLES;

/** The addresses of a city style's pictures of one kind, in number order; none when the style lacks the kind. */
export function citySprites(style: CityStyle, kind: string): string[] {
  const kinds = CITY_STYLES[style]?.kinds as Record<string, number> | undefined;
  const count = kinds && Object.prototype.hasOwnProperty.call(kinds, kind) ? kinds[kind] : 0;
  return Array.from({ length: count }, (_, i) => `/paintmap/city/${style}/${kind}/${i + 1}.webp`);
}
