import { readFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { CoverFileError, CoverTooLargeError, MAX_COVER_OBJECTS, newEbookDoc, newPaperbackDoc, parseCoverDoc, serializeCoverDoc } from "../src/features/cover/project";
import { defaultFx, echoCopy, fxReach, mergeFx, distressCounts } from "../src/features/cover/fx";
import { FONT_MESSAGES, fetchWebFont, isFont, pickFaceUrl, setFontService } from "../src/features/cover/fonts";

const ORIGIN = "http://vernaco.localhost";
const doc = (objects: unknown[], extra: object = {}) => JSON.stringify({ ...newEbookDoc("T", "A"), canvas: { objects }, ...extra });
const PNG = "data:image/png;base64,iVBORw0KGgo=";

describe("cover documents", () => {
  it("round-trips both kinds with their defaults", () => {
    const e = newEbookDoc("Tide", "Ada");
    expect(parseCoverDoc(serializeCoverDoc(e), ORIGIN)).toEqual(e);
    const p = newPaperbackDoc({ title: "Tide", revaro: "Ada", words: 5, paraLengths: [1, 2], headings: 1 }, 25, true);
    expect(p.pages).toBe(26);
    expect(parseCoverDoc(serializeCoverDoc(p), ORIGIN)).toEqual(p);
  });

  it("repairs fields of the wrong kind and keeps page counts in range", () => {
    const d = parseCoverDoc(JSON.stringify({ kind: "paperback", pages: 900, paper: "gold", trimId: 7, smart: { style: "laser", blur: 900 } }), ORIGIN);
    expect(d).toMatchObject({ pages: 828, paper: "cream", trimId: "6x9", smart: { style: "off", blur: 100, seed: 1 } });
  });

  it.each([
    ["text that is not JSON", "{"],
    ["no kind", JSON.stringify({ v: 2 })],
    ["an unknown object type", doc([{ type: "Script", left: 0 }])],
    ["an object without a type", doc([{ left: 0 }])],
    ["a picture from the web", doc([{ type: "Image", src: "https://example.com/x.png" }])],
    ["a picture from a file", doc([{ type: "Image", src: "file:///etc/passwd" }])],
    ["script in a source", doc([{ type: "Image", src: "javascript:alert(1)" }])],
    ["an SVG data picture", doc([{ type: "Image", src: "data:image/svg+xml;base64,PHN2Zz4=" }])],
    ["a pattern fill from the web", doc([{ type: "Rect", fill: { type: "pattern", source: "https://example.com/p.png" } }])],
    ["a hidden object type in a group", doc([{ type: "Group", objects: [{ type: "Video" }] }])],
    ["a bad clip", doc([{ type: "Image", src: PNG, clipPath: { type: "Iframe" } }])],
    ["a background picture", JSON.stringify({ ...newEbookDoc("T", "A"), canvas: { objects: [], backgroundImage: { type: "Image", src: PNG } } })],
  ])("refuses %s", (_name, text) => {
    expect(() => parseCoverDoc(text, ORIGIN)).toThrow(CoverFileError);
  });

  it("accepts what the designer makes: inline pictures, its own files, gradients, filters, groups and clips", () => {
    const objects = [
      { type: "Image", src: PNG, filters: [{ type: "Blur", blur: 0.2 }], clipPath: { type: "Rect", width: 5 } },
      { type: "Image", src: `${ORIGIN}/assets/texture.png` },
      { type: "Image", src: "/assets/texture.png" },
      { type: "FxText", text: "Hi", fx: { glow: { on: true } }, fill: { type: "linear", colorStops: [] } },
      { type: "Group", objects: [{ type: "Rect" }, { type: "Textbox", text: "x" }] },
    ];
    expect(parseCoverDoc(doc(objects), ORIGIN).canvas.objects).toHaveLength(5);
  });
});

describe("a design's size", () => {
  const rect = { type: "Rect", left: 1, top: 1, width: 2, height: 2 };
  it("opens a design of as many objects as a design may hold", () => {
    const objects = [...Array.from({ length: MAX_COVER_OBJECTS - 3 }, () => rect), { type: "Group", objects: [rect, rect] }];
    expect(parseCoverDoc(doc(objects), ORIGIN).canvas.objects).toHaveLength(MAX_COVER_OBJECTS - 2);
  });
  it.each([
    ["7,000 objects", Array.from({ length: 7000 }, () => rect), "7,000"],
    ["one more than the bound, counted inside a group", [...Array.from({ length: MAX_COVER_OBJECTS - 1 }, () => rect), { type: "Group", objects: [rect] }], "1,001"],
    ["a clip path holding a group of 7,000", [{ type: "Image", src: PNG, clipPath: { type: "Group", objects: Array.from({ length: 7000 }, () => rect) } }], "7,002"],
    ["groups nested in a clip path's group", [{ type: "Rect", clipPath: { type: "Group", objects: [{ type: "Group", objects: Array.from({ length: MAX_COVER_OBJECTS }, () => rect) }] } }], "1,003"],
  ])("refuses %s with a message that says why", (_name, objects, count) => {
    let error: unknown = null;
    try {
      parseCoverDoc(doc(objects), ORIGIN);
    } catch (e) {
      error = e;
    }
    expect(error).toBeInstanceOf(CoverTooLargeError);
    expect(error).toBeInstanceOf(CoverFileError);
    expect((error as Error).message).toBe(`This cover design holds ${count} objects, more than the 1,000 a design may hold, so it was not opened. The file was left as it is.`);
  });
});

describe("text effects", () => {
  it("merges a stored partial record deeply and ignores foreign or mistyped keys", () => {
    const fx = mergeFx({ glow: { on: true }, outline: { width: "9", color: "#ff0000" }, evil: 1, curve: Number.NaN, echo: null });
    expect(fx.glow).toEqual({ on: true, color: "#ffffff", blur: 24 });
    expect(fx.outline).toEqual({ on: false, width: 6, color: "#ff0000" });
    expect(fx.curve).toBe(0);
    expect(fx.echo).toEqual(defaultFx().echo);
    expect("evil" in fx).toBe(false);
  });

  it("reaches as far as its widest effect", () => {
    expect(fxReach(defaultFx())).toBe(24);
    expect(fxReach(mergeFx({ neon: { on: true } }))).toBe(174);
    expect(fxReach(mergeFx({ shadow: { on: true }, glow: { on: true } }))).toBe(24 + 48);
    expect(fxReach(mergeFx({ echo: { on: true, count: 4, dx: 10, dy: -30 } }))).toBe(24 + 120);
  });

  it("fades echo copies outwards and caps distress marks", () => {
    const fx = mergeFx({ echo: { on: true, count: 4, opacity: 0.5 } });
    expect([1, 2, 3, 4].map((n) => echoCopy(fx, n).opacity)).toEqual([0.5, 0.4, 0.3, 0.2].map((v) => expect.closeTo(v, 9)));
    const d = distressCounts(mergeFx({ distress: { on: true, amount: 1, size: 1, scratches: 1 } }), 1e7);
    expect(d).toEqual({ specks: 9000, scratches: 220 });
  });
});

describe("fonts fetched by name", () => {
  const ttf = readFileSync("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf");
  let server: Server;
  let hits: string[] = [];
  beforeAll(async () => {
    server = createServer((req, res) => {
      hits.push(req.url ?? "");
      const u = new URL(req.url ?? "/", "http://x");
      if (u.pathname === "/css2") {
        const fam = u.searchParams.get("family") ?? "";
        if (fam.startsWith("Missing")) { res.statusCode = 400; res.end("no"); return; }
        const file = fam.startsWith("Broken") ? "broken.ttf" : "good.ttf";
        res.setHeader("content-type", "text/css");
        res.end(`/* cyrillic */\n@font-face { src: url(/files/cyr.ttf) format('truetype'); }\n/* latin */\n@font-face { font-family: 'X'; src: url(/files/${file}) format('truetype'); }`);
        return;
      }
      if (u.pathname === "/files/good.ttf") { res.end(ttf); return; }
      if (u.pathname === "/files/broken.ttf") { res.end(Buffer.from("true this is not a font at all, only words")); return; }
      res.statusCode = 404;
      res.end();
    });
    await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
    setFontService(`http://127.0.0.1:${(server.address() as AddressInfo).port}/`);
  });
  afterAll(() => new Promise<void>((r) => server.close(() => r())));

  it("asks for the family with plus signs and downloads its latin face", async () => {
    hits = [];
    const f = await fetchWebFont("Lobster  Two");
    expect(f.family).toBe("Lobster Two");
    expect(f.bytes.length).toBe(ttf.length);
    expect(hits[0]).toBe("/css2?family=Lobster+Two:wght@400&display=swap");
    expect(hits[1]).toBe("/files/good.ttf");
  });

  it.each([
    ["x", FONT_MESSAGES.badName],
    ["Not<ok>", FONT_MESSAGES.badName],
    ["Missing Face", FONT_MESSAGES.notFound("Missing Face")],
    ["Broken Face", FONT_MESSAGES.unreadable],
  ])("%s fails with its message", async (name, message) => {
    await expect(fetchWebFont(name)).rejects.toThrow(message);
  });

  it("says so when the service cannot be reached", async () => {
    setFontService("http://127.0.0.1:1");
    await expect(fetchWebFont("Oswald")).rejects.toThrow(FONT_MESSAGES.offline);
    setFontService(`http://127.0.0.1:${(server.address() as AddressInfo).port}`);
  });

  it("takes only bytes that parse as a font", async () => {
    expect(await isFont(new Uint8Array(ttf))).toBe(true);
    expect(await isFont(new TextEncoder().encode("<html>not a font</html>"))).toBe(false);
    const truncated = new Uint8Array(ttf.subarray(0, 200));
    expect(await isFont(truncated)).toBe(false);
    expect(pickFaceUrl("@font-face { src: url('/a.woff2') }")).toBe("/a.woff2");
  });
});
