import { useEffect, useState } from "react";
import { cloudRemembered } from "../../bridge/commands";
import { SharePanel } from "./SharePanel";

/** Online sharing of one book, for its details screen. */
export function BookSharing({ folderName, bookType }: { folderName: string; bookType?: string | null }) {
  const [signedIn, setSignedIn] = useState<boolean | null>(null);
  useEffect(() => {
    let live = true;
    cloudRemembered()
      .then((v) => live && setSignedIn(v === true))
      .catch(() => live && setSignedIn(false));
    return () => {
      live = false;
    };
  }, []);
  if (signedIn === null) return null;
  return (
    <fieldset className="details-sharing" data-testid="details-sharing">
      <legend>Share on Vernaco Cloud</legend>
      <SharePanel folderName={folderName} bookType={bookType} signedIn={signedIn} />
    </fieldset>
  );
}
