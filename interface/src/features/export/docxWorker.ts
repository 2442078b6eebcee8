// Word documents built away from the page: laying a long book's pages out for its contents'
// page numbers takes time.
import { estimatePageNumbersWith, layoutDocument } from "docx/layout";
import { answerCalls } from "../../shared/workerCalls";
import { stepsAsMicrotasks } from "../../shared/workerImmediate";
import { buildDocx } from "./docx";
import { drawnBeforehand, type DocxRequest } from "./docxChapterArt";
import { quickPagesWith } from "./docxMeasure";

stepsAsMicrotasks();

answerCalls<DocxRequest, Uint8Array>(({ model, drawn, fonts }) => buildDocx(model, estimatePageNumbersWith, drawnBeforehand(drawn), fonts ? quickPagesWith(layoutDocument, fonts) : undefined));
