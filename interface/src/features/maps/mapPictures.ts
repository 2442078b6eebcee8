// The painted map's layers as PNG pictures: one layer's, drawn back, and all of them flattened.
export async function canvasPng(c: HTMLCanvasElement): Promise<Uint8Array> {
  const blob = await new Promise<Blob | null>((resolve) => c.toBlob(resolve, "image/png"));
  if (!blob) throw new Error("Couldn't make the layer's picture.");
  return new Uint8Array(await blob.arrayBuffer());
}

export async function drawPng(c: HTMLCanvasElement | null, png: Uint8Array) {
  if (!c) return;
  const bmp = await createImageBitmap(new Blob([png as BlobPart], { type: "image/png" }));
  c.getContext("2d")!.drawImage(bmp, 0, 0);
}

/** The map's layers and its frame flattened into a picture of the given width. */
export async function snapshotPng(...args: [HTMLCanvasElement | null, HTMLCanvasElement | null, HTMLCanvasElement | null, number]): Promise<Uint8Array | null> {
  const [g, m, f, width] = args;
  if (!g) return null;
  const out = document.createElement("canvas");
  out.width = width;
  out.height = Math.round((g.height / g.width) * width);
  const ctx = out.getContext("2d")!;
  // The nations and the frame are found beside the ground in the stage.
  const n = g.parentElement?.querySelector<HTMLCanvasElement>("[data-testid=map-nations-layer]") ?? null;
  const frame = g.parentElement?.querySelector<HTMLCanvasElement>("[data-testid=map-frame-layer]") ?? null;
  for (const c of [g, n, m, f, frame]) if (c) ctx.drawImage(c, 0, 0, out.width, out.height);
  return canvasPng(out);
}
