// Spelling underlines (filled in below).
import { Extension } from "@tiptap/core";

export const Spelling = Extension.create({ name: "vnSpelling" });
