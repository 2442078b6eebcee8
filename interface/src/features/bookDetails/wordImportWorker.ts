// Word documents read into HTML for an import, away from the page: unpacking the parts, squeezing
// their XML and Mammoth's conversion are long tasks on a large file.
import { answerCalls } from "../../shared/workerCalls";
import { stepsAsMicrotasks } from "../../shared/workerImmediate";
import { wordHtml, type WordHtml } from "./wordHtml";

stepsAsMicrotasks();

answerCalls<Uint8Array, WordHtml>((bytes) => wordHtml(bytes));
