// The voice engines: what is installed, speech of one text, MP3 encoding.
import { invoke } from "./ipc";

export interface VoiceInfo {
  id: string;
  label: string;
}
export interface EngineInfo {
  id: string;
  label: string;
  sampleRate: number;
  voices: VoiceInfo[];
}
export interface TtsStatus {
  available: boolean;
  engines: EngineInfo[];
}
export const ttsStatus = () => invoke<TtsStatus>("tts_status");

export const ttsSynthesize = (args: Record<string, unknown>) => invoke<Uint8Array>("tts_synthesize", args);
export const encodeMp3 = (args: Record<string, unknown>) => invoke<Uint8Array>("encode_mp3", args);
/** Gives the voice engine's memory back (after a read-aloud or an audiobook). */
export const ttsUnload = () => invoke<null>("tts_unload");
