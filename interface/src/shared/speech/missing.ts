// The messages that say a voice or the speech model is not installed (the program ships none).
export const VOICES_MISSING = "The reading voices are missing from this installation of Vernaco.";
export const NATURAL_VOICES_MISSING = "The natural-sounding voices are missing from this installation of Vernaco.";
export const SPEECH_MODEL_MISSING = "The speech model is missing from this installation of Vernaco.";
