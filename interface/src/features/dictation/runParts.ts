// What a dictation run needs beyond its controller, loaded together with the first run.
export { DictationProcessor } from "./textProcessor";
export { Chunker, resampleTo16k } from "./chunker";
export { loadTagger } from "./tagger";
export { startMicrophone } from "./capture";
