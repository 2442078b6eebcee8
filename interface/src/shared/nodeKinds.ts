// What each kind of document node is, as far as captions and numbers go: the one table the
// editor's numbering, the caption tool, Checks, find and replace, the Figures tab and the
// comparison with a Word file all read, so none of them can count a figure another leaves out.

export interface NodeKind {
  /** Its caption (`attrs.caption`) numbers it as a figure or a table; null: not numbered. */
  numbered: "Figure" | "Table" | null;
  /** It carries a `refId` once captioned, so cross-references can name it. */
  refId: boolean;
  /** Checks lists it when its caption is empty, under this name. */
  missingCaption: string | null;
  /** It is drawn from a design of its own (a chart, a flowchart, a shape) and edited in the figure dialog. */
  drawn?: true;
}

export const NODE_KINDS: Readonly<Record<string, NodeKind>> = {
  table: { numbered: "Table", refId: true, missingCaption: "Table" },
  manuscriptImage: { numbered: "Figure", refId: true, missingCaption: "Picture" },
  chart: { numbered: "Figure", refId: true, missingCaption: "Chart", drawn: true },
  flowchart: { numbered: "Figure", refId: true, missingCaption: "Flowchart", drawn: true },
  // A shape is often only ornament: numbered once captioned, never asked for a caption.
  shape: { numbered: "Figure", refId: false, missingCaption: null, drawn: true },
  // A picture book's page: a caption of words, never numbered.
  imagePage: { numbered: null, refId: false, missingCaption: null },
};

const typesWhere = (test: (k: NodeKind) => boolean): ReadonlySet<string> => new Set(Object.keys(NODE_KINDS).filter((t) => test(NODE_KINDS[t])));

/** Node types with a caption of their own. */
export const CAPTIONED_TYPES = typesWhere(() => true);
/** Node types a caption numbers, as figures or tables. */
export const NUMBERED_TYPES = typesWhere((k) => k.numbered !== null);
/** Node types whose caption numbers them as figures. */
export const FIGURE_TYPES = typesWhere((k) => k.numbered === "Figure");
/** Node types drawn from a design of their own. */
export const DRAWN_TYPES = typesWhere((k) => k.drawn === true);
/** Node types that carry a `refId` once captioned. */
export const REF_ID_TYPES = typesWhere((k) => k.refId);

/** The kind of a node type, or null for one without a caption. */
export const kindOf = (type: string): NodeKind | null => (Object.hasOwn(NODE_KINDS, type) ? NODE_KINDS[type] : null);

/** What a node of this type is numbered as once captioned, or null. */
export const numberedAs = (type: string): "Figure" | "Table" | null => kindOf(type)?.numbered ?? null;
