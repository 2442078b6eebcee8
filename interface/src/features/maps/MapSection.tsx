// A collapsible section of the map painter's panel; whether it is open is remembered per section.
import { useState, type ReactNode } from "react";

const KEY = "vernaco-map-section:";

function isOpen(id: string): boolean {
  try {
    return localStorage.getItem(KEY + id) !== "0";
  } catch {
    return true;
  }
}

export function MapSection({ id, title, tourId, children }: { id: string; title: string; tourId?: string; children: ReactNode }) {
  const [open, setOpen] = useState(() => isOpen(id));
  const toggle = () => {
    const next = !open;
    setOpen(next);
    try {
      localStorage.setItem(KEY + id, next ? "1" : "0");
    } catch {
      // Storage refused: the section still opens and closes for this visit.
    }
  };
  return (
    <section className="map-section" data-testid={`map-section-${id}`} data-open={open ? "true" : "false"} data-tour-id={tourId}>
      <button type="button" className="map-section-head" aria-expanded={open} data-testid={`map-section-toggle-${id}`} onClick={toggle}>
        <span aria-hidden="true">{open ? "▾" : "▸"}</span> {title}
      </button>
      {open ? <div className="map-section-body">{children}</div> : null}
    </section>
  );
}
