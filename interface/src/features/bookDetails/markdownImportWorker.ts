// Markdown read into HTML for an import, away from the page: reading a long manuscript's blocks
// and their words is long work.
import { answerCalls } from "../../shared/workerCalls";
import { markdownHtmlPieces, markdownText } from "./markdownHtml";

answerCalls<Uint8Array, string[]>((bytes) => markdownHtmlPieces(markdownText(bytes)));
