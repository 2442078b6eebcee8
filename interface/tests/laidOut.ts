// Exports read back as laid out, by outside tools: poppler gives every word of a PDF with its
// page and box, LibreOffice lays a Word file out as a PDF. For the checks run with
// VERNACO_EXPORT_CHECKS=1; a missing tool fails its check with its name.

export interface Word {
  page: number;
  x0: number;
  x1: number;
  y: number;
  /** The foot of the word's box. */
  y1: number;
  text: string;
}

/** Every word of `pdftotext -bbox` output with its page (from 0) and box. */
export function wordsOf(html: string): Word[] {
  const out: Word[] = [];
  html.split(/<page\b/).slice(1).forEach((page, i) => {
    for (const m of page.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)) out.push({ page: i, x0: Number(m[1]), y: Number(m[2]), x1: Number(m[3]), y1: Number(m[4]), text: m[5] });
  });
  return out;
}

type Spawn = (cmd: string, args: string[], o: { encoding: "utf8"; maxBuffer: number; env?: Record<string, string | undefined> }) => { status: number | null; stdout: string; stderr: string; error?: Error & { code?: string } };
interface Fs {
  readFileSync(p: string): Uint8Array;
  mkdtempSync(p: string): string;
  writeFileSync(p: string, d: Uint8Array): void;
  existsSync(p: string): boolean;
  rmSync(p: string, o: { recursive: boolean; force: boolean }): void;
}
const load = <T,>(name: string) => import(/* @vite-ignore */ name) as Promise<T>;
const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;

// The Debian package of each outside tool, for the message when it is missing.
const PACKAGE: Record<string, string> = { soffice: "libreoffice-writer-nogui", pdftotext: "poppler-utils" };

/** The outside tools over a temporary folder of their own; `remove` clears it. */
/** The pixels of a P6 picture (magic, width, height and maximum, then the RGB bytes) as [width, height, rgb bytes]. */
export function ppm(bytes: Uint8Array): [number, number, Uint8Array] {
  let at = 0;
  const fields: string[] = [];
  while (fields.length < 4) {
    let f = "";
    while (bytes[at] !== 0x0a && bytes[at] !== 0x20) f += String.fromCharCode(bytes[at++]);
    at++;
    if (f) fields.push(f);
  }
  return [Number(fields[1]), Number(fields[2]), bytes.subarray(at)];
}

export async function outsideTools(prefix: string) {
  const fs = await load<Fs>("node:fs");
  const { spawnSync } = await load<{ spawnSync: Spawn }>("node:child_process");
  const dir = fs.mkdtempSync(`${env.TMPDIR || "/tmp"}/${prefix}-`);
  const run = (cmd: string, args: string[], extraEnv: Record<string, string> = {}) => {
    const r = spawnSync(cmd, args, { encoding: "utf8", maxBuffer: 64 * 1024 * 1024, env: { ...env, ...extraEnv } });
    if (r.error?.code === "ENOENT") throw new Error(`${cmd} is missing: install ${PACKAGE[cmd] ?? cmd} (scripts/install-deps.sh does)`);
    if (r.error) throw r.error;
    if (r.status !== 0) throw new Error(`${cmd} failed (${r.status}): ${r.stdout}${r.stderr}`);
    return r;
  };
  const save = (name: string, bytes: Uint8Array) => {
    const p = `${dir}/${name}`;
    fs.writeFileSync(p, bytes);
    return p;
  };
  return {
    /** Runs an outside tool; a missing tool or a failed run throws with what it said. */
    run,
    save,
    /** One page (from 0) of a PDF as poppler draws it, at one pixel a point: its size and each pixel's colour. */
    pagePixels(pdf: string, page: number) {
      const base = `${dir}/px-${page}-${Math.random().toString(36).slice(2)}`;
      run("pdftoppm", ["-r", "72", "-f", String(page + 1), "-l", String(page + 1), "-singlefile", pdf, base]);
      const [width, height, px] = ppm(fs.readFileSync(`${base}.ppm`));
      return { width, height, rgb: (x: number, y: number): [number, number, number] => [px[(y * width + x) * 3], px[(y * width + x) * 3 + 1], px[(y * width + x) * 3 + 2]] };
    },
    /** The words of a PDF as poppler lays them out. */
    pdfWords: (pdf: string) => wordsOf(run("pdftotext", ["-bbox", pdf, "-"]).stdout),
    /** A Word file laid out by LibreOffice, headless, with a profile and HOME of its own; the PDF's path. */
    libreOfficePdf(docx: string): string {
      const own = fs.mkdtempSync(`${dir}/lo-`);
      const r = run("soffice", ["--headless", "--norestore", `-env:UserInstallation=file://${own}/profile`, "--convert-to", "pdf", "--outdir", own, docx], { HOME: own });
      const pdf = `${own}/${docx.replace(/^.*\//, "").replace(/\.docx$/, ".pdf")}`;
      if (!fs.existsSync(pdf)) throw new Error(`LibreOffice wrote no ${pdf}: ${r.stdout}${r.stderr}`);
      return pdf;
    },
    remove: () => fs.rmSync(dir, { recursive: true, force: true }),
  };
}
