// A page of the picture book drawn as a picture, and what asks for one: the products take pages
// from whoever draws them (beside the interface thread or on it).
import type { Page } from "../document/types";

export interface PageRaster {
  bytes: Uint8Array;
  width: number;
  height: number;
}

export interface RasterOptions {
  dpi: number;
  bleed: boolean;
  textless?: boolean;
  type: "image/png" | "image/jpeg";
  quality?: number;
}

export type Rasterise = (page: Page, index: number, o: RasterOptions) => Promise<PageRaster>;
