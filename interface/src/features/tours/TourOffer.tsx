import { markTourSeen, useTour, type TourId } from "../../stores/tour";
import "./tours.css";

const OFFERS: Record<"children" | "painted-map", { title: string; text: string }> = {
  children: {
    title: "Welcome to picture books",
    text: "Would you like a short tutorial? It uses a small example book about Lucy to show how pages, pictures and words work, then the storyboard and exporting a print PDF, a read-along ebook or a read-aloud video. When it ends you'll come straight back to your book.",
  },
  "painted-map": {
    title: "Welcome to painted maps",
    text: "Would you like a short tutorial? It uses a small example map to show painting land, rivers and roads, stamps, labels, city walls, layers and exporting. When it ends you'll come straight back to your map.",
  },
};

/**
 * The card offering a context tour in the author's own book. "Yes, show me" asks for the tour,
 * remembers the book to come back to and lets the screen open the sample (`onAccept`).
 */
export function TourOffer({ tour, folderName, onAccept, onDone }: { tour: "children" | "painted-map"; folderName: string; onAccept: () => void; onDone: () => void }) {
  const offer = OFFERS[tour];
  return (
    <div className="tour-offer" role="dialog" aria-label={offer.title} data-testid="tour-offer" data-tour={tour}>
      <h3>{offer.title}</h3>
      <p>{offer.text}</p>
      <div className="dialog-actions">
        <button
          type="button"
          className="btn"
          data-testid="tour-offer-no"
          onClick={() => {
            markTourSeen(tour as TourId);
            onDone();
          }}
        >
          No thanks
        </button>
        <button
          type="button"
          className="btn btn--primary"
          data-testid="tour-offer-yes"
          onClick={() => {
            const s = useTour.getState();
            s.requestReplay(tour);
            s.setReturnFolder(folderName);
            onDone();
            onAccept();
          }}
        >
          Yes, show me
        </button>
      </div>
    </div>
  );
}
