// jsdom lays nothing out; scrolling the cursor into view asks ranges for their
// boxes. Set up before every test file (vite.config.ts), so an editor that
// scrolls late, after its own file's set-up, never meets the gap.
if (typeof Range !== "undefined" && !Range.prototype.getClientRects) {
  Range.prototype.getClientRects = () => [] as unknown as DOMRectList;
  Range.prototype.getBoundingClientRect = () => new DOMRect(0, 0, 0, 0);
}
// Nor does it scroll: a screen that scrolls a section into view a moment
// after it opens may still be up when its test has ended.
if (typeof Element !== "undefined" && !Element.prototype.scrollIntoView) {
  Element.prototype.scrollIntoView = () => {};
}
export {};
