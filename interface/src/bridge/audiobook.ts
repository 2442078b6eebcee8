// The back end's audiobook session: begun once per job, then speech and silences go into the
// files it opens, one item at a time, until it is finished or cancelled.
import { invoke, type Call } from "./ipc";

export interface AudiobookSession {
  begin(a: { mp3: boolean; samplePath: string | null; sampleSeconds: number }): Promise<unknown>;
  /** Starts the next file; what follows goes into it. */
  openFile(path: string): Promise<unknown>;
  addSilence(ms: number): Promise<unknown>;
  addSpeech(text: string, voice: string): Promise<unknown>;
  /** Ends the session: replies the seconds written, or drops the open file when cancelled. */
  finish(cancel: boolean): Promise<unknown>;
  /** Gives the voice engine's memory back. */
  unloadVoices(): Promise<unknown>;
}

/** The session over a call: the bridge's own, or a test's. */
export function audiobookSession(call: Call = invoke): AudiobookSession {
  return {
    begin: (a) => call("audiobook_begin", { mp3: a.mp3, samplePath: a.samplePath, sampleSeconds: a.sampleSeconds }),
    openFile: (path) => call("audiobook_open_file", { path }),
    addSilence: (ms) => call("audiobook_add_silence", { ms }),
    addSpeech: (text, voice) => call("audiobook_add_speech", { text, voice }),
    finish: (cancel) => call("audiobook_finish", { cancel }),
    unloadVoices: () => call("tts_unload"),
  };
}
