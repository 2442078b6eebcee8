import { afterEach, describe, expect, it } from "vitest";
import { invoke } from "../src/bridge/ipc";
import { invokeCloud, toCloudError } from "../src/bridge/cloud";
import { listen } from "../src/bridge/event";
import { askSavePath } from "../src/bridge/dialog";
import {
  hexUtf8,
  readPaintedRaster,
  videoEncodeAudio,
  writeExportChunk,
  writeExportFile,
  writePaintedRaster,
  EXPORT_CHUNK_BYTES,
} from "../src/bridge/commands";
import { bytesReply, failReply, installFakeShell, jsonReply, removeFakeShell } from "./fakeShell";

afterEach(removeFakeShell);

describe("invoke", () => {
  it("posts JSON arguments to ipc://localhost/<command> and parses the reply", async () => {
    const shell = installFakeShell(() => jsonReply({ a: [1, "x"] }));
    const r = await invoke("read_manifest", { folderName: "A.tamsuproj" });
    expect(r).toEqual({ a: [1, "x"] });
    const req = shell.received[0];
    expect(req.url).toBe("ipc://localhost/read_manifest");
    expect(req.method).toBe("POST");
    expect(req.headers["content-type"]).toBe("application/json");
    expect(req.json).toEqual({ folderName: "A.tamsuproj" });
  });

  it("sends an empty object by default and encodes plugin names", async () => {
    const shell = installFakeShell(() => jsonReply(null));
    expect(await invoke("plugin:window|minimize")).toBeNull();
    expect(shell.received[0].url).toBe("ipc://localhost/" + encodeURIComponent("plugin:window|minimize"));
    expect(shell.received[0].url).toContain("plugin%3Awindow%7Cminimize");
    expect(shell.received[0].json).toEqual({});
  });

  it("reads an empty JSON body as null", async () => {
    installFakeShell(() => new Response("", { status: 200, headers: { "Content-Type": "application/json" } }));
    expect(await invoke("save_window_state", {})).toBeNull();
  });

  it("sends raw bodies as octet-stream with their headers, only the view's own bytes", async () => {
    const shell = installFakeShell(() => jsonReply(null));
    const big = new Uint8Array([9, 9, 1, 2, 3, 9]);
    await invoke("video_encode_frame", big.subarray(2, 5), { headers: { "x-first": "1" } });
    const req = shell.received[0];
    expect(req.headers["content-type"]).toBe("application/octet-stream");
    expect(req.headers["x-first"]).toBe("1");
    expect([...req.body]).toEqual([1, 2, 3]);
  });

  it("gives raw replies as a Uint8Array", async () => {
    installFakeShell(() => bytesReply(new Uint8Array([0, 255, 7])));
    const r = await invoke<Uint8Array>("encode_mp3", {});
    expect(r).toBeInstanceOf(Uint8Array);
    expect([...r]).toEqual([0, 255, 7]);
  });

  it.each([
    ["a message string", "Invalid project path"],
    ["a CloudError object", { code: "offline", message: "No connection", extra: { retry: true } }],
  ])("rejects with the parsed failure body: %s", async (_, failure) => {
    installFakeShell(() => failReply(failure));
    await expect(invoke("x")).rejects.toEqual(failure);
  });

  it("rejects with the text when a failure body is not JSON", async () => {
    installFakeShell(() => new Response("boom", { status: 400 }));
    await expect(invoke("x")).rejects.toBe("boom");
  });

  it("rejects with a text when the request never reaches the shell", async () => {
    installFakeShell(() => {
      throw new TypeError("Load failed");
    });
    await expect(invoke("x")).rejects.toBe("Load failed");
  });
});

describe("invokeCloud", () => {
  it.each<[string, unknown, unknown]>([
    ["text", "Server said no", { code: "error", message: "Server said no" }],
    ["CloudError passes unchanged", { code: "auth", message: "Sign in again", extra: null }, { code: "auth", message: "Sign in again", extra: null }],
    ["error object", new Error("bad thing"), { code: "error", message: "bad thing" }],
    ["number", 42, { code: "error", message: "Something went wrong." }],
    ["null", null, { code: "error", message: "Something went wrong." }],
    ["object without code", { message: "half" }, { code: "error", message: "Something went wrong." }],
  ])("normalises a failure: %s", (_, input, expected) => {
    expect(toCloudError(input)).toEqual(expected);
  });

  it("turns a plain-text rejection from the back end into {code error, message}", async () => {
    installFakeShell(() => failReply("This feature is not available in this version of Vernaco."));
    await expect(invokeCloud("cloud_status")).rejects.toEqual({
      code: "error",
      message: "This feature is not available in this version of Vernaco.",
    });
  });

  it("keeps a CloudError object from the back end, extra included", async () => {
    const err = { code: "unavailable", message: "Not here", extra: { a: 1 } };
    installFakeShell(() => failReply(err));
    await expect(invokeCloud("cloud_status")).rejects.toEqual(err);
  });

  it("resolves with the reply on success", async () => {
    installFakeShell(() => jsonReply({ signedIn: false }));
    await expect(invokeCloud("cloud_status")).resolves.toEqual({ signedIn: false });
  });
});

describe("listen", () => {
  it("registers through plugin:event|listen, delivers events and unregisters", async () => {
    const shell = installFakeShell((req) => (req.cmd === "plugin:event|listen" ? jsonReply(17) : jsonReply(null)));
    const seen: unknown[] = [];
    const stop = await listen<{ n: number }>("cloud-progress", (e) => seen.push(e));

    const reg = shell.received[0];
    expect(reg.cmd).toBe("plugin:event|listen");
    const args = reg.json as { event: string; target: unknown; handler: number };
    expect(args.event).toBe("cloud-progress");
    expect(args.target).toEqual({ kind: "Any" });
    expect(shell.callbacks.has(args.handler)).toBe(true);

    window.__VERNACO_IPC__!.runCallback(args.handler, { event: "cloud-progress", id: 17, payload: { n: 3 } });
    expect(seen).toEqual([{ event: "cloud-progress", id: 17, payload: { n: 3 } }]);

    await stop();
    expect(shell.received[1].cmd).toBe("plugin:event|unlisten");
    expect(shell.received[1].json).toEqual({ event: "cloud-progress", eventId: 17 });
    expect(shell.callbacks.has(args.handler)).toBe(false);

    await stop(); // a second call sends nothing
    expect(shell.received).toHaveLength(2);
  });

  it("drops its callback when registering fails", async () => {
    const shell = installFakeShell(() => failReply("Command plugin:event|listen not allowed by ACL"));
    await expect(listen("x", () => {})).rejects.toBe("Command plugin:event|listen not allowed by ACL");
    expect(shell.callbacks.size).toBe(0);
  });
});

describe("raw-body commands", () => {
  it("hex-encodes the painted raster's headers as UTF-8", async () => {
    const shell = installFakeShell(() => jsonReply(null));
    await writePaintedRaster("Été.tamsuproj", "e1", "land", new Uint8Array([137, 80]));
    const h = shell.received[0].headers;
    expect(hexUtf8("é")).toBe("c3a9");
    expect(h["x-folder"]).toBe(hexUtf8("Été.tamsuproj"));
    expect(h["x-folder"].startsWith("c389")).toBe(true);
    expect(h["x-entry"]).toBe("6531");
    expect(h["x-layer"]).toBe("6c616e64");
    expect([...shell.received[0].body]).toEqual([137, 80]);
  });

  it("sends an empty body when a layer has no picture", async () => {
    const shell = installFakeShell(() => jsonReply(null));
    await writePaintedRaster("A", "e", "l", null);
    expect(shell.received[0].headers["content-type"]).toBe("application/octet-stream");
    expect(shell.received[0].body.byteLength).toBe(0);
  });

  it("reads a missing painted layer as null, not an empty picture", async () => {
    installFakeShell(() => bytesReply(new Uint8Array(0)));
    expect(await readPaintedRaster("A", "e", "l")).toBeNull();
  });

  it("writes export files in pieces of at most 8 MiB with first and last marks", async () => {
    const shell = installFakeShell(() => jsonReply(null));
    const bytes = new Uint8Array(EXPORT_CHUNK_BYTES * 2 + 5);
    bytes[EXPORT_CHUNK_BYTES] = 7;
    await writeExportFile("/home/me/My Book #1.pdf", bytes);
    expect(shell.received.map((r) => [r.headers["x-first"], r.headers["x-last"], r.body.byteLength])).toEqual([
      ["1", "0", EXPORT_CHUNK_BYTES],
      ["0", "0", EXPORT_CHUNK_BYTES],
      ["0", "1", 5],
    ]);
    expect(shell.received[1].body[0]).toBe(7);
    expect(shell.received[0].headers["x-path"]).toBe(encodeURIComponent("/home/me/My Book #1.pdf"));
  });

  it("refuses an export piece over 8 MiB without sending it", async () => {
    const shell = installFakeShell(() => jsonReply(null));
    await expect(writeExportChunk("/x", new Uint8Array(EXPORT_CHUNK_BYTES + 1), true, true)).rejects.toBeTypeOf("string");
    expect(shell.received).toHaveLength(0);
  });

  it("sends narration samples with their rate", async () => {
    const shell = installFakeShell(() => jsonReply(null));
    await videoEncodeAudio(new Int16Array([1, -1]), 24000);
    expect(shell.received[0].headers["x-rate"]).toBe("24000");
    expect([...shell.received[0].body]).toEqual([1, 0, 255, 255]);
  });
});

describe("dialogs", () => {
  it("asks for a save path with one filter named by the caller", async () => {
    const shell = installFakeShell(() => jsonReply("/tmp/out.docx"));
    expect(await askSavePath("Book.docx", ".docx", "Word document")).toBe("/tmp/out.docx");
    expect(shell.received[0].cmd).toBe("plugin:dialog|save");
    expect(shell.received[0].json).toEqual({
      options: { defaultPath: "Book.docx", filters: [{ name: "Word document", extensions: ["docx"] }] },
    });
  });
});
