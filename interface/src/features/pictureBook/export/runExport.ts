// Making one picture-book product: narration first for the narrated kinds, then pages or frames,
// then the file. The video plan is built once per key and shared by the preview and the export.
import { encodeMp3, ttsStatus, videoEncoderAvailable, writeExportFile } from "../../../bridge/commands";
import { pageClip, type PageClip, type Voice } from "../narration/pageClip";
import { narratorChoice } from "../narration/narrator";
import type { Format, Page } from "../document/types";
import type { DrawCanvas } from "../render/render";
import { browserRenderer, pictureFile } from "../render/browser";
import { canvasBytes, makeCanvas, rasteriser, shippedFaces } from "./browser";
import { buildPlan, planKey } from "./buildPlan";
import { encodeVideo } from "./encodeVideo";
import type { ExportKind } from "./kinds";
import { kindleEpub, pagePicturesZip, picturePdf, type EpubMeta } from "./products";
import type { Rasterise } from "./raster";
import { browserPageDeps, workerPages } from "./pageSource";
import { workerPdfWriter } from "./pdfWriterSource";
import { pageFamilies } from "../render/fonts";
import { readAlongEpub } from "./readAlong";
import { recordVideo } from "./recordVideo";
import { drawFrame, type VideoPlan } from "./videoFrame";
import { FRAME_DRAW_FAILED, workerFrames, type JpegFrames } from "./frameSource";
import { analysePages, castKey, castSentenceVoices } from "./castVoices";
import type { CastDoc } from "../../../shared/speech/cast";
import type { VideoOptions } from "./videoPlan";

export { VOICES_MISSING } from "../../../shared/speech/missing";
import { VOICES_MISSING } from "../../../shared/speech/missing";
export { FRAME_DRAW_FAILED };

export interface ExportJob {
  folderName: string;
  format: Format;
  pages: Page[];
  kind: ExportKind;
  quality: 300 | 150;
  video: VideoOptions;
  meta: EpubMeta;
  matterText: string;
  /** The book's cast document and its characters' names; in "cast" mode characters read their own lines. */
  cast?: { doc: CastDoc; names: readonly string[] } | null;
  cancelled(): boolean;
  progress(share: number, label: string): void;
  /** Told where the encoder path's frames are drawn. */
  framesIn?(where: JpegFrames["where"]): void;
}

export async function narrator(): Promise<Voice> {
  const v = narratorChoice(await ttsStatus().catch(() => null));
  if ("error" in v) throw new Error(VOICES_MISSING);
  return v;
}

async function clipsOf(pages: readonly Page[], voice: Voice, job: Pick<ExportJob, "cancelled" | "progress" | "cast">, share: number, label: string): Promise<PageClip[]> {
  const out: PageClip[] = [];
  const cast = job.cast?.doc.mode === "cast" ? job.cast : null;
  const analysed = cast ? analysePages(pages, [...cast.names, ...cast.doc.extra]) : null;
  for (let i = 0; i < pages.length; i++) {
    const voices = cast && analysed ? castSentenceVoices(analysed, i, cast.doc, voice.voice) : undefined;
    out.push(await pageClip(pages[i], voice, undefined, job.cancelled, voices));
    job.progress((share * (i + 1)) / pages.length, label);
  }
  return out;
}

let cached: { key: string; plan: VideoPlan } | null = null;

/** The plan for these choices: the one made before when its key is the same. */
export async function videoPlan(job: Omit<ExportJob, "kind" | "quality" | "meta">): Promise<VideoPlan> {
  const voice = await narrator();
  const key = planKey({ engine: voice.engine, voice: voice.voice, options: job.video, pageCount: job.pages.length, matterText: job.matterText, cast: job.cast ? castKey(job.cast.doc) : null });
  if (cached?.key === key) return cached.plan;
  cached = null;
  const clips = await clipsOf(job.pages, voice, job, 0.7, "Preparing the narration");
  const plan: VideoPlan = await buildPlan<DrawCanvas>({
    format: job.format,
    pages: job.pages,
    clips,
    rate: voice.sampleRate,
    options: job.video,
    renderer: browserRenderer(job.folderName, job.format),
    createCanvas: makeCanvas,
    cancelled: job.cancelled,
    progress: (s) => job.progress(0.7 + 0.3 * s, "Drawing the pages"),
  });
  cached = { key, plan };
  return plan;
}

/** Draws frames of a plan onto canvases of its own, as JPEG. */
export function frameDrawer(plan: VideoPlan) {
  const out = makeCanvas(plan.width, plan.height);
  const scratch = makeCanvas(plan.box.w, plan.box.h);
  const second = makeCanvas(plan.box.w, plan.box.h);
  return {
    canvas: out,
    draw: (t: number) => drawFrame(plan, t, out, scratch, second),
    jpeg: async (t: number) => {
      drawFrame(plan, t, out, scratch, second);
      return canvasBytes(out, "image/jpeg", 0.92, FRAME_DRAW_FAILED);
    },
    release: () => {
      for (const c of [out, scratch, second]) c.width = c.height = 0;
    },
  };
}

/** The encoder path's frames: drawn in the worker, or in the window where no worker can draw them. */
export async function jpegFrames(plan: VideoPlan): Promise<JpegFrames> {
  const off = await workerFrames(plan);
  if (off) return off;
  const here = frameDrawer(plan);
  return { where: "window", ahead: 1, jpeg: here.jpeg, release: here.release };
}

/** The PDFs' page drawers: frame workers, told at once which faces the pages name. */
export const printDrawers = (folderName: string, format: Format, pages: readonly Page[], raster: Rasterise) =>
  workerPages(format, raster, browserPageDeps(pictureFile(folderName)), undefined, pageFamilies(pages));

/** Makes the product into `path`; resolves with the path written (a recorded WebM may change it). */
export async function runExport(job: ExportJob, path: string): Promise<string> {
  const renderer = browserRenderer(job.folderName, job.format);
  const raster = rasteriser(renderer);
  const label = "Drawing the pages";
  const progress = (s: number) => job.progress(s, label);
  switch (job.kind) {
    case "images":
      await writeExportFile(path, await pagePicturesZip(job.pages, raster, job.quality, progress, job.cancelled));
      return path;
    case "print":
    case "pdf": {
      const drawers = printDrawers(job.folderName, job.format, job.pages, raster);
      try {
        await writeExportFile(path, await picturePdf(job.pages, drawers.rasterise, { title: job.meta.title, dpi: job.quality, bleed: job.kind === "print" }, progress, job.cancelled, drawers.ahead, workerPdfWriter()));
      } finally {
        drawers.release();
      }
      return path;
    }
    case "kindle":
      await writeExportFile(path, await kindleEpub(job.pages, raster, job.meta, progress, job.cancelled));
      return path;
    case "ebook": {
      const voice = await narrator();
      const clips = await clipsOf(job.pages, voice, job, 0.5, "Preparing the narration");
      const bytes = await readAlongEpub({
        format: job.format,
        pages: job.pages,
        clips,
        rate: voice.sampleRate,
        rasterise: raster,
        mp3: async (pcm, sampleRate) => encodeMp3({ pcm: [...new Uint8Array(pcm.buffer, pcm.byteOffset, pcm.byteLength)], sampleRate }),
        fonts: shippedFaces,
        meta: job.meta,
        progress: (s) => job.progress(0.5 + 0.5 * s, label),
        cancelled: job.cancelled,
      });
      await writeExportFile(path, bytes);
      return path;
    }
    case "video": {
      const plan = await videoPlan(job);
      if (await videoEncoderAvailable()) {
        const frames = await jpegFrames(plan);
        job.framesIn?.(frames.where);
        try {
          await encodeVideo({ duration: plan.duration, rate: plan.rate, samples: plan.samples, drawJpeg: frames.jpeg, drawAhead: frames.ahead, cancelled: job.cancelled, progress: job.progress }, path);
          return path;
        } finally {
          frames.release();
        }
      }
      // Recording plays the plan in real time on a canvas of the window.
      const frames = frameDrawer(plan);
      try {
        return await recordVideo(plan, frames, path, job);
      } finally {
        frames.release();
      }
    }
  }
}
