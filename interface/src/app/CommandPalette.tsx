import { useEffect, useMemo, useRef, useState } from "react";
import { usePalette, searchEntries, type PaletteEntry } from "../shared/palette";
import { ModalOverlay } from "../shared/modal";
import { useOverlays } from "../stores/overlays";
import { bindActions } from "../stores/actions";
import { toggleFullscreen } from "./chrome";

/** The window's own actions (the screens' come with the navigation). */
export function useRootActions() {
  useEffect(
    () =>
      bindActions({
        "root:fullscreen": () => void toggleFullscreen(),
        "root:shortcuts": () => useOverlays.getState().set({ shortcuts: true }),
      }),
    [],
  );
}

export function CommandPalette() {
  const open = useOverlays((s) => s.palette);
  const setOverlays = useOverlays((s) => s.set);
  const { entries, providers } = usePalette();
  const [query, setQuery] = useState("");
  const [extra, setExtra] = useState<PaletteEntry[]>([]);
  const [active, setActive] = useState(0);
  const input = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (open) {
      setQuery("");
      setActive(0);
      setTimeout(() => input.current?.focus(), 0);
    }
  }, [open]);

  useEffect(() => {
    setExtra([]);
    if (query.trim().length < 2 || providers.length === 0) return;
    let live = true;
    const t = setTimeout(async () => {
      const results = await Promise.all(
        providers.map(async (p) => {
          try {
            return await p(query);
          } catch {
            return [];
          }
        }),
      );
      if (live) setExtra(results.flat());
    }, 220);
    return () => {
      live = false;
      clearTimeout(t);
    };
  }, [query, providers]);

  const shown = useMemo(() => [...searchEntries(entries, query), ...extra], [entries, query, extra]);
  if (!open) return null;
  const run = (e: PaletteEntry | undefined) => {
    if (!e) return;
    setOverlays({ palette: false });
    e.action();
  };
  let lastGroup = "";
  return (
    <ModalOverlay top closeOnBackdrop keys="app:palette" onClose={() => setOverlays({ palette: false })}>
      <div className="palette" role="dialog" aria-modal="true" aria-label="Command palette" data-testid="command-palette">
        <input
          ref={input}
          value={query}
          placeholder="Type a command…"
          onChange={(e) => {
            setQuery(e.target.value);
            setActive(0);
          }}
          onKeyDown={(e) => {
            if (e.key === "ArrowDown") setActive((a) => Math.min(a + 1, shown.length - 1));
            else if (e.key === "ArrowUp") setActive((a) => Math.max(a - 1, 0));
            else if (e.key === "Enter") run(shown[active]);
            else if (e.key === "Escape") setOverlays({ palette: false });
            else return;
            e.preventDefault();
          }}
        />
        <ul className="palette-list">
          {shown.map((e, i) => {
            const header = !query.trim() && e.group !== lastGroup ? e.group : null;
            lastGroup = e.group;
            return (
              <li key={e.id}>
                {header ? <div className="palette-group">{header}</div> : null}
                <button type="button" className={i === active ? "palette-item active" : "palette-item"} onClick={() => run(e)} onMouseEnter={() => setActive(i)}>
                  <span>{e.title}</span>
                  {e.subtitle ? <span className="muted"> {e.subtitle}</span> : null}
                  {e.shortcut ? <kbd>{e.shortcut}</kbd> : null}
                </button>
              </li>
            );
          })}
        </ul>
      </div>
    </ModalOverlay>
  );
}
