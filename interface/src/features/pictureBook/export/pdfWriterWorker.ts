// The PDF writer's worker: the print and plain PDFs are put together here, off the interface thread.
import { servePdfWriter, type PdfPort } from "./pdfWriter";

servePdfWriter(self as unknown as PdfPort);
