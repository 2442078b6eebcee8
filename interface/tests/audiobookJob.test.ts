import { afterEach, describe, expect, it, vi } from 'vitest';

import { AudiobookJob, type AudiobookRequest, UNDO_MS, elapsedMs } from '../src/features/audiobook/job';
import { runningExportCount, stopRunningExports } from '../src/shared/runningExports';

const request = (over: Partial<AudiobookRequest> = {}): AudiobookRequest => ({
  bookTitle: 'Moon', voice: 'anna', mp3: false, samplePath: '/b/Sample.wav', singlePath: null, chapterCount: 2,
  totalChars: 9, resultPath: '/b',
  units: [
    { label: 'One', no: 1, openPath: '/b/01 - One.wav', items: [{ type: 'speech', text: 'Hello' }, { type: 'silence', ms: 450 }] },
    { label: 'Two', no: 2, openPath: '/b/02 - Two.wav', items: [{ type: 'speech', text: 'Bye.', voice: 'sam' }] },
  ],
  ...over,
});

function backend(fail?: string) {
  const calls: [string, unknown][] = [];
  const gates: (() => void)[] = [];
  let hold = false;
  const invoke = vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
    calls.push([cmd, args]);
    if (hold && cmd === 'audiobook_add_speech') await new Promise<void>((r) => gates.push(r));
    if (cmd === fail) throw 'It broke.';
    return cmd === 'audiobook_finish' ? (args?.cancel ? 0 : 3.5) : null;
  });
  return { calls, invoke, holdSpeech: () => (hold = true), release: () => gates.splice(0).forEach((g) => g()) };
}

afterEach(() => vi.useRealTimers());

describe('audiobook job', () => {
  it('sends every item in order and reports the length', async () => {
    const b = backend();
    const job = new AudiobookJob(b.invoke);
    expect(job.start(request())).toBe(true);
    expect(job.start(request())).toBe(false);
    await job.done();
    expect(b.calls.map(([c, a]) => `${c} ${JSON.stringify(a ?? null)}`)).toEqual([
      'audiobook_begin {"mp3":false,"samplePath":"/b/Sample.wav","sampleSeconds":120}',
      'audiobook_open_file {"path":"/b/01 - One.wav"}',
      'audiobook_add_speech {"text":"Hello","voice":"anna"}',
      'audiobook_add_silence {"ms":450}',
      'audiobook_open_file {"path":"/b/02 - Two.wav"}',
      'audiobook_add_speech {"text":"Bye.","voice":"sam"}',
      'audiobook_finish {"cancel":false}',
      'tts_unload null',
    ]);
    expect(job.state).toMatchObject({ phase: 'done', seconds: 3.5, files: 2, doneChars: 9, chapterNo: 2 });
  });

  it('closing the window stops a running job at once: the back end drops its files', async () => {
    const b = backend();
    b.holdSpeech();
    const job = new AudiobookJob(b.invoke);
    job.start(request());
    await vi.waitFor(() => expect(b.calls.map(([c]) => c)).toContain('audiobook_add_speech'));
    expect(runningExportCount()).toBe(1);
    await stopRunningExports();
    expect(b.calls.map(([c, a]) => `${c} ${JSON.stringify(a ?? null)}`).slice(-1)).toEqual(['audiobook_finish {"cancel":true}']);
    expect(job.state.phase).toBe('idle');
    b.release();
    await job.done();
    // The stopped run sends nothing more, and nothing is left to stop.
    expect(b.calls.map(([c]) => c).filter((c) => c === 'audiobook_finish')).toHaveLength(1);
    expect(runningExportCount()).toBe(0);
  });

  it('a failed command cancels the session and keeps its text', async () => {
    const b = backend('audiobook_add_silence');
    const job = new AudiobookJob(b.invoke);
    job.start(request());
    await job.done();
    expect(b.calls.map(([c, a]) => `${c} ${JSON.stringify(a ?? null)}`).slice(-2)).toEqual([
      'audiobook_finish {"cancel":true}',
      'tts_unload null',
    ]);
    expect(job.state).toMatchObject({ phase: 'failed', message: 'It broke.' });
  });

  it('pauses between items, and cancel waits out its Undo window', async () => {
    vi.useFakeTimers();
    const b = backend();
    b.holdSpeech();
    const job = new AudiobookJob(b.invoke);
    job.start(request());
    await vi.waitFor(() => expect(b.calls.at(-1)?.[0]).toBe('audiobook_add_speech'));
    job.pause();
    b.release();
    await vi.advanceTimersByTimeAsync(1);
    expect(b.calls.at(-1)?.[0]).toBe('audiobook_add_speech');
    expect(job.state.phase).toBe('paused');

    // Cancel, then Undo within 10 s: the job goes on untouched.
    const undo = job.cancel()!;
    expect(job.cancel()).toBeNull();
    await vi.advanceTimersByTimeAsync(UNDO_MS - 1);
    undo();
    await vi.advanceTimersByTimeAsync(UNDO_MS);
    expect(job.state.phase).toBe('paused');
    job.resume();
    await vi.waitFor(() => expect(b.calls.at(-1)?.[0]).toBe('audiobook_add_speech'));

    // Cancel for real: the session is cancelled and nothing more is sent.
    job.cancel();
    await vi.advanceTimersByTimeAsync(UNDO_MS);
    expect(job.state.phase).toBe('idle');
    b.release();
    await job.done();
    const cmds = b.calls.map(([c]) => c);
    expect(cmds.at(-1)).toBe('audiobook_finish');
    expect(b.calls.at(-1)?.[1]).toEqual({ cancel: true });
    expect(cmds.filter((c) => c === 'audiobook_finish')).toHaveLength(1);
  });

  it('counts running time only, freezes it at the end and keeps the window open across states', async () => {
    const b = backend();
    let now = 1000;
    const job = new AudiobookJob(b.invoke, () => now);
    job.setExpanded(true);
    job.start(request());
    now = 4000;
    job.pause();
    expect(job.state).toMatchObject({ phase: 'paused', activeMs: 3000, resumedAt: null, expanded: true });
    now = 60_000;
    expect(elapsedMs(job.state, now)).toBe(3000);
    job.resume();
    now = 62_000;
    expect(elapsedMs(job.state, now)).toBe(5000);
    await job.done();
    expect(job.state).toMatchObject({ phase: 'done', activeMs: 5000, resumedAt: null, expanded: true });
    now = 99_000;
    expect(elapsedMs(job.state, now)).toBe(5000);
    job.dismiss();
    expect(job.state).toMatchObject({ phase: 'idle', expanded: false });
  });
});
