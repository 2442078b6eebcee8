// The cover designer's exports: the eBook cover as a picture, the paperback's wrap as a print PDF,
// and an eBook design set as the book's cover (or handed to the form creating the book).
import type { FabricObject } from "fabric";
import { importCoverBytes, writeExportFile } from "../../bridge/commands";
import { bookFor } from "../../stores/book";
import { notify } from "../../stores/notices";
import { forgetCovers } from "../library/covers";
import { askSave } from "./coverFiles";
import type { Designer } from "./designer";
import { canvasBytes, ebookFileName, paperbackFileName, paperbackPdf } from "./exportCover";
import { UNITS } from "./geometry";

type Status = (status: string) => void;

export async function exportEbookCover(d: Designer, size: { w: number; h: number }, quality: number, setStatus: Status): Promise<void> {
  const png = d.doc.format === "png";
  const name = ebookFileName(d.doc.title || "", png ? "png" : "jpeg");
  const path = await askSave("Export eBook cover", name, png ? "png" : "jpg", png ? "PNG image" : "JPEG image");
  if (!path) {
    setStatus("Export cancelled.");
    return;
  }
  try {
    const bytes = await canvasBytes(d.render(size.w, !!d.doc.border), png ? "image/png" : "image/jpeg", quality / 100);
    await writeExportFile(path, bytes);
    setStatus(`Saved ${path} – ${size.w} × ${size.h} px, ${(bytes.length / (1024 * 1024)).toFixed(1)} MB`);
  } catch (e) {
    setStatus(`Export failed: ${String(e instanceof Error ? e.message : e)}`);
  }
}

export async function exportPaperbackCover(d: Designer, setStatus: Status): Promise<void> {
  if (!d.wrap) return;
  const g = d.wrap;
  const title = d.doc.book?.title || "";
  const path = await askSave("Export paperback cover", paperbackFileName(title), "pdf", "PDF");
  if (!path) {
    setStatus("Export cancelled.");
    return;
  }
  try {
    setStatus("Exporting…");
    const png = await canvasBytes(d.render(Math.round(g.width * 300)), "image/png");
    const texts = d.canvas.getObjects().filter((o): o is FabricObject & { text: string } => "text" in o && !o.excludeFromExport).map((o) => {
      const b = o.getBoundingRect();
      return { text: (o as unknown as { text: string }).text, x: b.left / UNITS, y: b.top / UNITS, size: Math.min(b.height, b.width) / UNITS / 2 };
    });
    const pdf = await paperbackPdf(png, g.width, g.height, title, texts);
    await writeExportFile(path, pdf);
    setStatus(`Saved ${path} – ${g.width.toFixed(3)} × ${g.height.toFixed(3)} in at 300 DPI`);
  } catch (e) {
    setStatus(`Export failed: ${String(e instanceof Error ? e.message : e)}`);
  }
}

export async function setAsBookCover(
  d: Designer,
  size: { w: number; h: number },
  to: { onCoverFile?: (file: File) => void; folderName?: string },
  setStatus: Status,
): Promise<void> {
  try {
    const bytes = await canvasBytes(d.render(size.w, !!d.doc.border), "image/jpeg", 0.95);
    if (to.onCoverFile) {
      to.onCoverFile(new File([bytes.slice().buffer], "cover.jpg", { type: "image/jpeg" }));
      setStatus("The form has the new cover.");
      return;
    }
    const folderName = to.folderName;
    if (!folderName) return;
    const path = await importCoverBytes(folderName, "jpg", bytes);
    await bookFor(folderName).saveFromDisk((m) => ({ ...m, coverImage: { kind: "uploaded", path, generatedSeed: null } }));
    forgetCovers(folderName);
    setStatus("This design is now the book's cover.");
    notify.success("Cover set", "This design is now the book's cover.");
  } catch (e) {
    setStatus(`Couldn't set the cover: ${String(e instanceof Error ? e.message : e)}`);
  }
}
