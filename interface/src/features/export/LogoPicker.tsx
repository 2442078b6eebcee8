// The title page's logo for every export: the logos kept across books (in IndexedDB), a new one
// from a file, or none. The manuscript export window and the picture book's dialog both use it.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { importManuscriptImageBytes } from "../../bridge/commands";
import type { BookMatter } from "../../document/bookMatter";
import { errorText, notify } from "../../stores/notices";
import { LogoLibrary, bytesOfDataUrl, prepareLogo, type KeptLogo } from "./logoLibrary";
import "./logoPicker.css";

type Edit = (fn: (m: BookMatter) => BookMatter) => void;

let shared: LogoLibrary | null = null;
const library = () => (shared ??= new LogoLibrary());

/** The title page's logo: the logos kept across books, a new one from a file, or none. The manuscript exports use it too. */
export function LogoPicker({ folderName, matter, edit, disabled }: { folderName: string; matter: BookMatter; edit: Edit; disabled: boolean }) {
  const lib = useMemo(library, []);
  const logos = useSyncExternalStore(
    (fn) => lib.subscribe(fn),
    () => lib.logos,
  );
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    void lib.load();
  }, [lib]);

  const use = async (bytes: Uint8Array, ext: string) => {
    const path = await importManuscriptImageBytes(folderName, ext, bytes);
    edit((m) => ({ ...m, logoPath: path }));
  };
  const add = async (file: File) => {
    setError("");
    setBusy(true);
    try {
      const logo = await prepareLogo(file, file.name);
      await use(logo.bytes, logo.ext);
      // Kept for other books; a library that can't be written only loses the keeping.
      await lib.remember(file.name, logo.dataUrl).catch(() => undefined);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const choose = async (logo: KeptLogo) => {
    setError("");
    try {
      const { bytes, ext } = bytesOfDataUrl(logo.dataUrl);
      await use(bytes, ext);
    } catch (e) {
      setError(errorText(e));
    }
  };
  const remove = async (logo: KeptLogo) => {
    try {
      const undo = await lib.remove(logo.id);
      notify.undo("Logo removed", logo.name, () => void undo().catch(() => undefined));
    } catch (e) {
      setError(errorText(e));
    }
  };

  return (
    <div className="pbx-logos" data-testid="pbx-logos">
      <span>Publisher's logo{matter.logoPath ? "" : ": none"}</span>
      <ul className="pbx-logo-list">
        {logos.map((l) => (
          <li key={l.id} data-testid="pbx-logo" data-name={l.name}>
            <button type="button" className="pbx-logo-choose" title={`Use ${l.name}`} disabled={disabled || busy} onClick={() => void choose(l)}>
              <img src={l.dataUrl} alt={l.name} />
            </button>
            <button type="button" className="ws-icon" aria-label={`Remove ${l.name}`} title="Remove" data-testid="pbx-logo-remove" onClick={() => void remove(l)}>
              ×
            </button>
          </li>
        ))}
      </ul>
      <input
        ref={input}
        type="file"
        accept="image/*"
        hidden
        data-testid="pbx-logo-file"
        onChange={(e) => {
          const f = e.target.files?.[0];
          e.target.value = "";
          if (f) void add(f);
        }}
      />
      <button type="button" className="btn" data-testid="pbx-logo-add" disabled={disabled || busy} onClick={() => input.current?.click()}>
        Add a logo…
      </button>
      {matter.logoPath ? (
        <button type="button" className="btn btn--ghost" data-testid="pbx-logo-none" disabled={disabled} onClick={() => edit((m) => ({ ...m, logoPath: "" }))}>
          No logo
        </button>
      ) : null}
      {error ? <span className="ws-error">{error}</span> : null}
    </div>
  );
}
