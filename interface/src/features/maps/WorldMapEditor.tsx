// The world-map editor of a lore entry: the map generator in a frame of its own, speaking to the
// interface by window messages; the map's text and previews are stored in the book.
import { useEffect, useRef, useState } from "react";
import { readMapData, writeMapData } from "../../bridge/commands";
import { openUrl } from "../../bridge/opener";
import { registerPendingSave } from "../../shared/pendingSaves";
import { notify } from "../../stores/notices";
import { WorldMapBridge } from "./worldMapBridge";
import { isCityGeneratorUrl } from "./cityGenerator";
import "./maps.css";

interface Props {
  folderName: string;
  entryId: string;
  onCity: (address: string) => void;
  /** Keeps a preview of the map with its entry. */
  onPreview: (png: Uint8Array) => Promise<void>;
  /** Keeps a full picture of the map. */
  onPicture: (png: Uint8Array) => Promise<void>;
}

export default function WorldMapEditor({ folderName, entryId, onCity, onPreview, onPicture }: Props) {
  const frame = useRef<HTMLIFrameElement>(null);
  const [status, setStatus] = useState({ state: "idle", text: "" });
  const bridge = useRef<WorldMapBridge | null>(null);
  // The bridge lives as long as the entry is shown; it keeps to what the page hands it last.
  const keep = useRef({ onPreview, onPicture });
  keep.current = { onPreview, onPicture };

  useEffect(() => {
    const origin = window.location.origin;
    const b = new WorldMapBridge({
      read: readMapData(folderName, entryId),
      write: (text) => writeMapData(folderName, entryId, text),
      snapshot: (png) => keep.current.onPreview(png),
      image: (r) => {
        if ("png" in r) void keep.current.onPicture(r.png);
        else notify.error("Couldn't make a picture of the map.");
      },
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
