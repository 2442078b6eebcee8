// Word documents built away from the page: laying a long book's pages out for its contents'
// page numbers takes seconds.
import { estimatePageNumbersWith } from "docx/layout";
import { answerCalls } from "../../shared/workerCalls";
import { stepsAsMicrotasks } from "../../shared/workerImmediate";
import { buildDocx } from "./docx";
import type { ExportModel } from "./model";

stepsAsMicrotasks();

answerCalls<ExportModel, Uint8Array>((model) => buildDocx(model, estimatePageNumbersWith));
