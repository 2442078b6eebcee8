// The world-map editor of a lore entry: the map generator in a frame of its own, speaking to the
// interface by window messages; the map's text and previews are stored in the book.
import { useEffect, useRef, useState } from "react";
import { importLoreImageBytes, readMapData, writeLoreEntry, writeLoreSnapshot, writeMapData } from "../../bridge/commands";
import { openUrl } from "../../bridge/opener";
import { registerPendingSave } from "../../shared/pendingSaves";
import { notify } from "../../stores/notices";
import { WorldMapBridge } from "./worldMapBridge";
import { isCityGeneratorUrl } from "./cityGenerator";
import type { LoreEntry } from "../lore/loreModel";
import { newEntry } from "../lore/loreModel";
import { addEntry, useLore } from "../lore/loreStore";
import "./maps.css";

export default function WorldMapEditor({ folderName, entry, onCity }: { folderName: string; entry: LoreEntry; onCity: (address: string) => void }) {
  const frame = useRef<HTMLIFrameElement>(null);
  const [status, setStatus] = useState({ state: "idle", text: "" });
  const bridge = useRef<WorldMapBridge | null>(null);
  const entryRef = useRef(entry);
  entryRef.current = entry;
  const entryId = entry.id;

  useEffect(() => {
    const origin = window.location.origin;
    const b = new WorldMapBridge({
      read: readMapData(folderName, entryId),
      write: (text) => writeMapData(folderName, entryId, text),
      snapshot: async (png) => {
        const path = await writeLoreSnapshot(folderName, entryId, png);
        const e = useLore.getState().entries.find((x) => x.id === entryId);
        if (e && e.images[0] !== path) {
          const next = { ...e, images: [path, ...e.images.filter((p) => p !== path)] };
          await writeLoreEntry(folderName, next);
          useLore.setState((st) => ({ entries: st.entries.map((x) => (x.id === entryId ? next : x)) }));
        }
      },
      image: (r) => void savePicture(folderName, entryRef.current, r),
      openUrl: (url) => (isCityGeneratorUrl(url) ? onCity(url) : void openUrl(url).catch(() => undefined)),
      post: (msg) => frame.current?.contentWindow?.postMessage(msg, origin),
      status: (state, text) => setStatus({ state, text }),
      saved: () => undefined,
    });
    bridge.current = b;
    const onMessage = (ev: MessageEvent) => {
      const fromFrame = !!frame.current && ev.source === frame.current.contentWindow;
      void b.receive(ev.data, fromFrame, ev.origin === origin);
    };
    window.addEventListener("message", onMessage);
    const off = registerPendingSave(() => b.flush());
    return () => {
      window.removeEventListener("message", onMessage);
      off();
      bridge.current = null;
    };
    // One bridge per entry shown.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [folderName, entryId]);

  return (
    <div className="world-map" data-testid="world-map" data-state={status.state}>
      <div className="map-tools">
        <span data-testid="world-map-status" className={status.state === "load-failed" ? "map-error" : "muted"}>{status.text}</span>
        <button type="button" className="btn btn--ghost" title="Saves a full-size picture of this map into Lore, so it can be used in your book" data-testid="world-map-picture" onClick={() => {
          setStatus((s) => ({ ...s, text: "Making the picture…" }));
          bridge.current?.requestImage();
        }}>
          Save picture to Lore
        </button>
      </div>
      <iframe ref={frame} src="/vendor/fmg/index.html" title="World Map" data-testid="world-map-frame" />
    </div>
  );
}

async function savePicture(folderName: string, map: LoreEntry, r: { png: Uint8Array } | { error: string }) {
  if (!("png" in r)) {
    notify.error("Couldn't make a picture of the map.");
    return;
  }
  const st = useLore.getState();
  const e = newEntry("map", { order: st.entries.filter((x) => x.category === "map").length, mapKind: "image", title: `${map.title || "World map"} (picture)`, collection: st.collections.find((c) => c.id === map.collection) ?? null });
  try {
    e.images = [await importLoreImageBytes(folderName, e.id, "png", r.png)];
  } catch (err) {
    notify.error("Couldn't make a picture of the map.", err);
    return;
  }
  if (await addEntry(e)) notify.success("Saved. Find it under Lore → Maps → Picture maps, ready to use in your book.");
}
