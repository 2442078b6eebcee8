// Where an audiobook's files go: the base name from the book's title, the
// single file with its sample, or one numbered file per chapter in a folder
// named after the book.

export type AudioFormat = 'mp3' | 'wav';

const UNSAFE = /[\\/:*?"<>|]/g;

export function baseName(title: string): string {
  return title.replace(UNSAFE, '').trim() || 'Untitled';
}

export function singleFileName(title: string, format: AudioFormat): string {
  return `${baseName(title)} - audiobook.${format}`;
}

export function sampleBesideFile(path: string, format: AudioFormat): string {
  const slash = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const dot = path.lastIndexOf('.');
  const stem = dot > slash ? path.slice(0, dot) : path;
  return `${stem} - sample.${format}`;
}

export interface ChapterLayout {
  folder: string;
  sample: string;
  // File of each unit: 0 is the opening credits, then chapters from 1.
  unitPath(no: number, chapterTitle: string): string;
}

export function chapterLayout(picked: string, title: string, chapterCount: number, format: AudioFormat): ChapterLayout {
  const sep = picked.includes('\\') ? '\\' : '/';
  const folder = `${picked.replace(/[\\/]+$/, '')}${sep}${baseName(title)} - audiobook`;
  const width = Math.max(2, String(chapterCount).length);
  return {
    folder,
    sample: `${folder}${sep}Sample.${format}`,
    unitPath(no, chapterTitle) {
      const name = no === 0 ? 'Opening credits' : chapterTitle.replace(UNSAFE, '').trim() || `Chapter ${no}`;
      return `${folder}${sep}${String(no).padStart(width, '0')} - ${name}.${format}`;
    },
  };
}

// "h min", "min s" or "s", as the progress window writes durations.
export function formatDuration(seconds: number): string {
  const s = Math.max(0, Math.round(seconds));
  if (s >= 3600) return `${Math.floor(s / 3600)} h ${Math.floor((s % 3600) / 60)} min`;
  if (s >= 60) return `${Math.floor(s / 60)} min ${String(s % 60).padStart(2, '0')} s`;
  return `${s} s`;
}
