// One page markup for every EPUB: the reflowable book's pages with their lines apart, the
// fixed-layout pages written together with their viewport, both escaped.
import { describe, expect, it } from "vitest";
import { epubPage } from "../src/shared/epubPage";
import { fixedPage } from "../src/features/pictureBook/export/products";

const DECLARATION = `<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE html>\n`;

describe("EPUB page markup", () => {
  it("writes a book page with its stylesheet, epub:type and lines apart", () => {
    expect(epubPage({ title: "Moon & <Fox>", body: "<p>Hi</p>", bodyType: "backmatter", stylesheet: "styles.css", epubTypes: true, lines: true })).toBe(
      DECLARATION +
        `<html xmlns="http://www.w3.org/1999/xhtml" xmlns:epub="http://www.idpf.org/2007/ops" xml:lang="en" lang="en">\n` +
        `<head>\n<meta charset="UTF-8"/>\n<title>Moon &amp; &lt;Fox&gt;</title>\n<link rel="stylesheet" type="text/css" href="styles.css"/>\n</head>\n` +
        `<body epub:type="backmatter">\n<p>Hi</p>\n</body>\n</html>\n`,
    );
  });

  it("writes a fixed-layout page with its viewport, without the epub: namespace", () => {
    expect(fixedPage("Page 2", 1870, 1650, `<div class="page"></div>`)).toBe(
      DECLARATION +
        `<html xmlns="http://www.w3.org/1999/xhtml" xml:lang="en" lang="en">\n` +
        `<head><meta charset="UTF-8"/><meta name="viewport" content="width=1870, height=1650"/><title>Page 2</title><link rel="stylesheet" type="text/css" href="styles.css"/></head>\n` +
        `<body><div class="page"></div></body>\n</html>\n`,
    );
  });
});
