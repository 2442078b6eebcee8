import { describe, expect, it } from 'vitest';

import {
  baseName,
  chapterLayout,
  formatDuration,
  sampleBesideFile,
  singleFileName,
} from '../src/features/audiobook/naming';

describe('audiobook file names', () => {
  it('cleans the title into the base name', () => {
    expect(baseName(' A: "Tale" of <Two>/Cities? ')).toBe('A Tale of TwoCities');
    expect(baseName('***')).toBe('Untitled');
    expect(singleFileName('Moon', 'mp3')).toBe('Moon - audiobook.mp3');
    expect(sampleBesideFile('/home/a/Moon - audiobook.mp3', 'mp3')).toBe('/home/a/Moon - audiobook - sample.mp3');
    expect(sampleBesideFile('/home/a.b/noext', 'wav')).toBe('/home/a.b/noext - sample.wav');
  });

  it('numbers per-chapter files to the width of the chapter count', () => {
    const twelve = chapterLayout('/home/me/Books', 'Moon', 12, 'wav');
    expect(twelve.folder).toBe('/home/me/Books/Moon - audiobook');
    expect(twelve.sample).toBe('/home/me/Books/Moon - audiobook/Sample.wav');
    expect(twelve.unitPath(0, '')).toBe('/home/me/Books/Moon - audiobook/00 - Opening credits.wav');
    expect(twelve.unitPath(12, 'The End?')).toBe('/home/me/Books/Moon - audiobook/12 - The End.wav');
    const many = chapterLayout('C:\\Users\\me', 'Moon', 150, 'mp3');
    expect(many.unitPath(0, '')).toBe('C:\\Users\\me\\Moon - audiobook\\000 - Opening credits.mp3');
    expect(many.unitPath(7, '  ')).toBe('C:\\Users\\me\\Moon - audiobook\\007 - Chapter 7.mp3');
  });

  it('writes durations as the progress window does', () => {
    expect(formatDuration(42)).toBe('42 s');
    expect(formatDuration(65)).toBe('1 min 05 s');
    expect(formatDuration(3 * 3600 + 125)).toBe('3 h 2 min');
  });
});
