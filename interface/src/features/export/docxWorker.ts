// Word documents built away from the page: laying a long book's pages out for its contents'
// page numbers takes seconds.
import { estimatePageNumbersWith } from "docx/layout";
import { answerCalls } from "../../shared/workerCalls";
import { stepsAsMicrotasks } from "../../shared/workerImmediate";
import { buildDocx } from "./docx";
import { drawnBeforehand, type DocxRequest } from "./docxChapterArt";

stepsAsMicrotasks();

answerCalls<DocxRequest, Uint8Array>(({ model, drawn }) => buildDocx(model, estimatePageNumbersWith, drawnBeforehand(drawn)));
