// SVG text drawn to PNG bytes on white, for exports that cannot hold SVG (Word, PDF, EPUB).
export interface RasterPicture {
  data: Uint8Array;
  ext: "png";
  mime: "image/png";
  width: number;
  height: number;
}

function svgImage(svg: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error("The drawing could not be read."));
    img.src = "data:image/svg+xml;charset=utf-8," + encodeURIComponent(svg);
  });
}

/** The SVG drawn at `scale` times its size, or null where the page cannot draw it. */
export async function svgToPng(svg: string, width: number, height: number, scale: number): Promise<RasterPicture | null> {
  if (typeof document === "undefined" || typeof Image === "undefined") return null;
  try {
    const w = Math.max(1, Math.round(width * scale));
    const h = Math.max(1, Math.round(height * scale));
    const canvas = document.createElement("canvas");
    canvas.width = w;
    canvas.height = h;
    const g = canvas.getContext("2d");
    if (!g) return null;
    const img = await svgImage(svg);
    g.fillStyle = "#ffffff";
    g.fillRect(0, 0, w, h);
    g.drawImage(img, 0, 0, w, h);
    const blob = await new Promise<Blob | null>((r) => canvas.toBlob(r, "image/png"));
    if (!blob) return null;
    return { data: new Uint8Array(await blob.arrayBuffer()), ext: "png", mime: "image/png", width: w, height: h };
  } catch {
    return null;
  }
}
