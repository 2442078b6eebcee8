// Making a paperback cover from the eBook design: its trim, paper and page count, and the eBook's
// objects placed on the front.
import { useEffect, useState } from "react";
import { PAPERS, UNITS, clampPages, findTrim, trimOptions } from "./geometry";
import type { CoverDoc } from "./project";
import { ModalOverlay } from "../../shared/modal";

/** The eBook's objects (its smart background left out) scaled and centred onto the front. */
export function frontObjects(ebook: CoverDoc, size: { w: number; h: number }, pb: CoverDoc, bookSize: { w: number; h: number } | null, fit: boolean): Record<string, unknown>[] {
  const trim = findTrim(pb.trimId ?? "6x9", bookSize);
  const g = { front: { x: 0.125 + trim.w + (clampPages(pb.pages ?? 200) * (PAPERS.find((p) => p.id === pb.paper)?.thickness ?? 0.0025)), w: trim.w + 0.125 }, h: trim.h + 0.25 };
  const fx = g.front.x * UNITS, fw = g.front.w * UNITS, fh = g.h * UNITS;
  const s = fit ? Math.min(fw / size.w, fh / size.h) : Math.max(fw / size.w, fh / size.h);
  const cx = fx + fw / 2, cy = fh / 2;
  return ebook.canvas.objects.filter((o) => !o.smartBg).map((o) => {
    const n: Record<string, unknown> = { ...o };
    n.left = cx + (Number(o.left ?? 0) - size.w / 2) * s;
    n.top = cy + (Number(o.top ?? 0) - size.h / 2) * s;
    n.scaleX = Number(o.scaleX ?? 1) * s;
    n.scaleY = Number(o.scaleY ?? 1) * s;
    if (String(o.type).toLowerCase() === "image") {
      n.clipPath = { type: "Rect", left: fx, top: 0, width: fw, height: fh, absolutePositioned: true, originX: "left", originY: "top", fill: "#000" };
    }
    return n;
  });
}

export interface MakeChoice {
  trimId: string;
  paper: CoverDoc["paper"] & string;
  pages: number;
  auto: boolean;
  fit: boolean;
}

/**
 * The choices of a paperback made from the eBook cover: as a dialog over the eBook designer,
 * or as the panel the paperback designer welcomes a book with when only its eBook cover exists
 * (there its other button starts a blank wrap-around cover).
 */
export function MakePaperback(props: {
  bookSize: { w: number; h: number } | null;
  estimate: (trimId: string) => Promise<number | null>;
  onCancel: () => void;
  onMake: (o: MakeChoice) => void;
  /** Shown as the paperback designer's welcome panel, not as a dialog. */
  welcome?: boolean;
}) {
  const [trimId, setTrimId] = useState(props.bookSize ? "book" : "6x9");
  const [paper, setPaper] = useState<NonNullable<CoverDoc["paper"]>>("cream");
  const [pages, setPages] = useState("200");
  const [auto, setAuto] = useState(false);
  const [fit, setFit] = useState(false);
  useEffect(() => {
    void props.estimate(trimId).then((n) => {
      if (n !== null) {
        setPages(String(n));
        setAuto(true);
      }
    });
  }, [trimId]); // eslint-disable-line react-hooks/exhaustive-deps
  const make = () => props.onMake({ trimId, paper, pages: clampPages(Number(pages)), auto, fit });
  const fields = (
    <>
      <label>Trim size <select value={trimId} onChange={(e) => setTrimId(e.target.value)} data-testid="cover-make-trim">{trimOptions(props.bookSize).map((t) => <option key={t.id} value={t.id}>{t.label}</option>)}</select></label>
      <label>Paper <select value={paper} onChange={(e) => setPaper(e.target.value as typeof paper)}>{PAPERS.map((p) => <option key={p.id} value={p.id}>{p.label}</option>)}</select></label>
      <label>Pages <input type="number" value={pages} onChange={(e) => { setPages(e.target.value); setAuto(false); }} data-testid="cover-make-pages" /></label>
      <label className="cover-check"><input type="radio" checked={!fit} onChange={() => setFit(false)} /> Fill (crops a little at top/bottom)</label>
      <label className="cover-check"><input type="radio" checked={fit} onChange={() => setFit(true)} /> Fit (nothing cropped; background colour fills the sides)</label>
    </>
  );
  if (props.welcome)
    return (
      <section className="cover-start cover-welcome" data-testid="paperback-welcome" data-tour-id="paperback-welcome">
        <h2>Start the paperback cover</h2>
        <p>This book has an eBook cover. Bring it onto the front of the wrap-around cover, or start from a blank one.</p>
        {fields}
        <div className="dialog-actions">
          <button type="button" className="btn" onClick={props.onCancel} data-testid="paperback-from-scratch">Start from scratch</button>
          <button type="button" className="btn btn--primary" onClick={make} data-testid="paperback-from-ebook">Start from the eBook cover</button>
        </div>
      </section>
    );
  return (
    <ModalOverlay onClose={props.onCancel}>
      <div className="dialog" role="dialog" aria-modal="true" aria-label="Create paperback cover" data-testid="cover-make-dialog">
        <h2>Create paperback cover</h2>
        {fields}
        <div className="dialog-actions">
          <button type="button" className="btn" onClick={props.onCancel}>Cancel</button>
          <button type="button" className="btn btn--primary" onClick={make} data-testid="cover-make-go">Create</button>
        </div>
      </div>
    </ModalOverlay>
  );
}

