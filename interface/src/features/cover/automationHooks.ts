// What a test driver sets in the cover designer, loaded only under automation: the web-font
// service a test plays, named in local storage before the page loads.
import { setFontService } from "./fonts";

/** Points font look-ups at the test's own service when it named one on this computer. */
export function pointAtTestFontService(): void {
  const base = localStorage.getItem("vernaco.cover.fontService");
  if (base && /^http:\/\/127\.0\.0\.1:\d+\/?$/.test(base)) setFontService(base);
}
