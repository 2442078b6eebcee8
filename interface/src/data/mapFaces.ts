// The hand-lettered faces of painted maps: a regular and an italic hand for labels, a title face
// and a scratched hand, each one shipped file (scripts/build-data.mjs copies it from its npm font
// package). The map painter loads them before it sets a word.
import LIST from "./mapFaces.json";

export interface MapFace {
  id: "hand" | "hand-italic" | "title" | "scratched";
  label: string;
  family: string;
  style: "normal" | "italic";
  package: string;
  file: string;
  licence: string;
}

export const MAP_FACES = LIST as MapFace[];

export const mapFacePath = (f: MapFace) => `/assets/fonts/map/${f.id}.woff`;

const byId = (id: MapFace["id"]) => MAP_FACES.find((f) => f.id === id)!;

/** The CSS families of the map's hand, its title face and its scratched hand, each before the system's faces. */
export const MAP_HAND = `'${byId("hand").family}', Georgia, 'DejaVu Serif', serif`;
export const MAP_TITLE = `'${byId("title").family}', '${byId("hand").family}', Georgia, serif`;
export const MAP_SCRATCHED = `'${byId("scratched").family}', '${byId("hand").family}', cursive`;
