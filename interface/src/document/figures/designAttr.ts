// The node attribute that holds a chart's, flowchart's or shape's design. Scene files have always
// stored it under this key, so the key stays while the code calls it a design.
export const DESIGN_ATTR = "spec";
