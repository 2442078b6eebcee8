// A stored picture of a book shown by its book-relative path, and a chosen file read for import.
import { useEffect, useState } from "react";
import { readProjectImage } from "../../bridge/commands";

function usePicture(folderName: string, path: string | null): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setUrl(null);
    if (path) readProjectImage(folderName, path).then((u) => live && setUrl(u), () => undefined);
    return () => {
      live = false;
    };
  }, [folderName, path]);
  return url;
}

export function Picture({ folderName, path, className, testid }: { folderName: string; path: string | null; className: string; testid: string }) {
  const url = usePicture(folderName, path);
  return url ? <img className={className} src={url} alt="" data-testid={testid} data-path={path ?? undefined} /> : null;
}

export async function readFile(file: File | undefined) {
  if (!file) return null;
  return { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
}
