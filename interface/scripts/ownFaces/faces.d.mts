// Types of the face drawings, for the tests that import them.
export interface FaceDrawing {
  id: string;
  family: string;
  kind: "tile" | "display";
  draw(letter: string): { advance: number; shape: unknown };
}
export const EM: number;
export const ASCENT: number;
export const DESCENT: number;
export const FACES: FaceDrawing[];
export function capHeightOf(face: FaceDrawing): number;
