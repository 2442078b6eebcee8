// The publisher's logos kept across books: newest first, at most 12, the same picture kept once,
// removal with an undo that puts it back in its place, a failed write that changes nothing, and
// what the store hands back checked like any outside input. Then a logo's size and type.
import { describe, expect, it } from "vitest";
import { LOGO_LIMIT, LogoLibrary, bytesOfDataUrl, cleanList, logoSize, logoType, withLogo, type KeptLogo, type LogoStore } from "../../src/features/export/logoLibrary";

/** A store holding its list as the real one does (a copy per write), which can be made to refuse. */
function store(initial: unknown = []) {
  let kept: unknown = initial;
  let refuse = false;
  const s: LogoStore & { kept: () => unknown; refuse: (r: boolean) => void } = {
    read: async () => structuredClone(kept) as KeptLogo[],
    write: async (list) => {
      if (refuse) throw new Error("quota");
      kept = structuredClone(list);
    },
    kept: () => kept,
    refuse: (r) => (refuse = r),
  };
  return s;
}
const url = (n: number) => `data:image/png;base64,${btoa(`logo ${n}`)}`;

describe("logo library", () => {
  it("keeps the newest first, a picture once, and at most 12", async () => {
    const s = store();
    const lib = new LogoLibrary(s);
    await lib.load();
    for (let n = 1; n <= 14; n++) await lib.remember(`logo-${n}.png`, url(n));
    await lib.remember("again.png", url(14));
    expect(lib.logos.map((l) => l.name)).toEqual(Array.from({ length: LOGO_LIMIT }, (_, i) => `logo-${14 - i}.png`));
    expect(lib.logos.every((l) => /^[0-9a-f-]{8}$/.test(l.id))).toBe(true);
    expect(new Set(lib.logos.map((l) => l.id)).size).toBe(LOGO_LIMIT);
    // What was written is what a new window reads.
    const again = new LogoLibrary(s);
    expect((await again.load()).map((l) => l.dataUrl)).toEqual(lib.logos.map((l) => l.dataUrl));
  });

  it("removing one can be undone, back in its place", async () => {
    const lib = new LogoLibrary(store());
    for (let n = 1; n <= 3; n++) await lib.remember(`${n}.png`, url(n));
    const middle = lib.logos[1];
    const undo = await lib.remove(middle.id);
    expect(lib.logos.map((l) => l.name)).toEqual(["3.png", "1.png"]);
    await undo();
    expect(lib.logos.map((l) => l.name)).toEqual(["3.png", "2.png", "1.png"]);
    // Undoing twice does not keep it twice.
    await undo();
    expect(lib.logos).toHaveLength(3);
  });

  it("a failed write leaves the list as it was", async () => {
    const s = store();
    const lib = new LogoLibrary(s);
    await lib.remember("1.png", url(1));
    s.refuse(true);
    await expect(lib.remember("2.png", url(2))).rejects.toThrow("quota");
    await expect(lib.remove(lib.logos[0].id)).rejects.toThrow("quota");
    expect(lib.logos.map((l) => l.name)).toEqual(["1.png"]);
    expect((s.kept() as KeptLogo[]).map((l) => l.name)).toEqual(["1.png"]);
  });

  it("what the store hands back is checked: entries that are not logos are left out", async () => {
    const good = { id: "abcd1234", name: "fox.png", dataUrl: url(1) };
    const lib = new LogoLibrary(store([good, { id: 1, name: "x", dataUrl: url(2) }, { id: "z", name: "y", dataUrl: "javascript:alert(1)" }, null, "text"]));
    expect(await lib.load()).toEqual([good]);
    expect(cleanList("not a list")).toEqual([]);
    expect(await new LogoLibrary({ read: async () => Promise.reject(new Error("gone")), write: async () => undefined }).load()).toEqual([]);
    expect(withLogo([good], { ...good, id: "other" })).toEqual([good]);
  });
});

describe("preparing a logo", () => {
  it.each([
    [1800, 600, 900, 300],
    [600, 1800, 300, 900],
    [400, 300, 400, 300],
    [901, 901, 900, 900],
  ])("%i × %i is drawn at %i × %i", (w, h, ew, eh) => {
    expect(logoSize(w, h)).toEqual({ width: ew, height: eh });
  });

  it.each([
    ["Logo.JPG", "image/jpeg", "jpg"],
    ["logo.jpeg", "image/jpeg", "jpg"],
    ["logo.png", "image/png", "png"],
    ["logo.webp", "image/png", "png"],
    ["logo", "image/png", "png"],
  ])("%s is kept as %s", (name, mime, ext) => {
    expect(logoType(name)).toEqual({ mime, ext });
  });

  it("a kept logo's data URL gives back its bytes and kind for the book", () => {
    const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 255]);
    const b64 = btoa(String.fromCharCode(...bytes));
    expect(bytesOfDataUrl(`data:image/png;base64,${b64}`)).toEqual({ bytes, ext: "png" });
    expect(bytesOfDataUrl(`data:image/jpeg;base64,${b64}`).ext).toBe("jpg");
    expect(() => bytesOfDataUrl("data:text/html;base64,AAAA")).toThrow("That file isn't a picture this app can read.");
  });
});
