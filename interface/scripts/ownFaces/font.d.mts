// Types of the face builder, for the tests that import it.
import type { FaceDrawing } from "./faces.mjs";
export const FACE_CHARS: string[];
export function svgFont(face: FaceDrawing): string;
export function buildFace(face: FaceDrawing): { ttf: Uint8Array; woff: Uint8Array };
export const OWN_FACES: { id: string; family: string; kind: "tile" | "display" }[];
export function faceById(id: string): FaceDrawing;
