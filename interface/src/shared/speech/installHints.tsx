// What to do when a voice or the speech model is missing: which files go where (the program ships
// none), and what the user gets once they are there. Shown under each "missing" message.
import { NATURAL_VOICES_MISSING, SPEECH_MODEL_MISSING, VOICES_MISSING } from "./missing";

export { NATURAL_VOICES_MISSING, SPEECH_MODEL_MISSING, VOICES_MISSING };

const BESIDE = "the “resources” folder beside the Vernaco program";

export const INSTALL_HINTS: Record<string, string> = {
  [VOICES_MISSING]:
    `To add a reading voice, put its two files (for example “en_US-lark-medium.onnx” and “en_US-lark-medium.onnx.json”) into a folder “fast” in ${BESIDE}, then start Vernaco again. ` +
    "Read aloud then reads your scenes and picture-book pages in that voice, with a sample, pause and stop.",
  [NATURAL_VOICES_MISSING]:
    `To add the natural-sounding voices, put a folder “tts” holding “model.safetensors”, “tokenizer.json” and a folder “voices” of voice files (“<name>.safetensors”) into ${BESIDE}, then start Vernaco again. ` +
    "You then get audiobooks as MP3 or WAV with a voice for each character, and narrated picture-book ebooks and videos.",
  [SPEECH_MODEL_MISSING]:
    `To dictate, put the speech model’s three files “base.en-encoder.int8.onnx”, “base.en-decoder.int8.onnx” and “base.en-tokens.txt” into a folder “whisper” in ${BESIDE}, then start Vernaco again. ` +
    "Your words then appear as you speak, in the editor and in any text field.",
};

/** The hint for a message that ends with (or is) one of the "missing" messages, if any. */
export function installHint(message: string | null | undefined): string | null {
  if (!message) return null;
  for (const [missing, hint] of Object.entries(INSTALL_HINTS)) if (message.endsWith(missing)) return hint;
  return null;
}

/** The hint under a message, when the message says something is missing. */
export default InstallHint;
export function InstallHint({ message, className }: { message: string | null | undefined; className?: string }) {
  const hint = installHint(message);
  return hint ? <p className={className ?? "vn-install-hint"} data-testid="install-hint">{hint}</p> : null;
}
