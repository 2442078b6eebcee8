// The city-map view: the outside city generator's page in a frame of its own. While it is open,
// the next download in the window is saved into this book's lore.
import { useEffect, useState } from "react";
import { setCityDownloadTarget } from "../../bridge/commands";
import { cityGeneratorAddress, setCityGeneratorAddress } from "./cityGenerator";
import "./maps.css";

export default function CityMapView({ folderName, address, onClose }: { folderName: string; address: string; onClose: () => void }) {
  useEffect(() => {
    void setCityDownloadTarget(folderName).catch(() => undefined);
    return () => void setCityDownloadTarget(null).catch(() => undefined);
  }, [folderName]);
  const [src, setSrc] = useState(() => address || cityGeneratorAddress());
  const [typed, setTyped] = useState("");
  return (
    <div className="city-map" data-testid="city-map">
      <div className="map-tools">
        <button type="button" className="btn" onClick={onClose} data-testid="city-map-close">← Back to Lore</button>
        <span className="muted">Make a city, then use its “Menu → Export as → PNG”: the picture is saved into this book’s maps.</span>
      </div>
      {src ? (
        <iframe src={src} title="City Map" data-testid="city-map-frame" />
      ) : (
        <form className="map-tools" onSubmit={(e) => { e.preventDefault(); if (setCityGeneratorAddress(typed)) setSrc(typed.trim()); }}>
          <label>The city generator’s address <input value={typed} onChange={(e) => setTyped(e.target.value)} placeholder="https://…" data-testid="city-map-address" /></label>
          <button type="submit" className="btn btn--primary">Open</button>
        </form>
      )}
    </div>
  );
}
