// Cards a freeform canvas sends to the book's board (Key Arguments in non-fiction): new cards in
// "Unassigned", after the cards already there.
import { listArguments, listBeats, writeArgument, writeBeat, type BookManifest } from "../../bridge/commands";
import { argumentsFromCanvas, beatsFromCanvas, columnsOf, normaliseArgument, normaliseBeat } from "./boardModel";

export interface SentCard {
  title: string;
  rest: string;
}

export async function sendCanvasCards(folderName: string, manifest: BookManifest, nonFiction: boolean, cards: readonly SentCard[]): Promise<void> {
  if (nonFiction) {
    const existing = (await listArguments(folderName)).map(normaliseArgument).filter((c) => c !== null);
    for (const c of argumentsFromCanvas(existing, columnsOf(manifest, "arguments"), cards)) await writeArgument(folderName, c);
  } else {
    const existing = (await listBeats(folderName)).map(normaliseBeat).filter((c) => c !== null);
    for (const c of beatsFromCanvas(existing, columnsOf(manifest, "beats"), cards)) await writeBeat(folderName, c);
  }
}
