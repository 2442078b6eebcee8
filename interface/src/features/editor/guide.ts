// What screens beside the manuscript editor share of its toolbar: the guide and quick settings,
// the reading-voice menu, the read-aloud run they stop, and the events the Tools tab sends.
import "./editor.css";

export { QuickSettings } from "./QuickSettings";
export { ReadAloudPopover } from "./ReadAloudPopover";
export { readAloud } from "./readAloud";
export { OPEN_TIMER_EVENT, OPEN_VOICE_EVENT } from "./tools";
