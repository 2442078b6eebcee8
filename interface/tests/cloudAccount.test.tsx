// The cloud account screens against a fake shell: what they send, which
// step follows which answer, and the recovery key's texts.
import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { CloudAccount } from "../src/features/cloud/CloudAccount";
import { codeInput, printableKey, recoveryFileText, recoveryKeyOf, signupProblem, usedPercent } from "../src/features/cloud/account";
import { failReply, installFakeShell, jsonReply, removeFakeShell, type Received } from "./fakeShell";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const KEY = "ABCD-EFGH-IJKL-MNOP-QRST-UVWX-YZ23-4567-ABCD-EFGH-IJKL-MNOP-QRST-UVWX";

function status(extra: Record<string, unknown> = {}) {
  return {
    reachable: true, dev: false, signedIn: false, email: null, lastEmail: null, deviceId: "dev-1",
    deviceName: "desk", subscription: null, usage: null, devices: null, baseUrl: "http://cloud", ...extra,
  };
}

let root: Root;
let host: HTMLDivElement;
let received: Received[];

async function settle() {
  for (let i = 0; i < 6; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
}

async function mount(handler: Parameters<typeof installFakeShell>[0]) {
  received = installFakeShell(handler).received;
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => root.render(<CloudAccount />));
  await settle();
}

const q = (testid: string) => host.querySelector<HTMLElement>(`[data-testid="${testid}"]`);

async function type(testid: string, value: string) {
  const el = q(testid) as HTMLInputElement;
  expect(el).not.toBeNull();
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function click(testid: string) {
  const el = q(testid);
  expect(el).not.toBeNull();
  await act(async () => el!.click());
  await settle();
}

afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  removeFakeShell();
});

describe("cloud account screens", () => {
  it("creates an account, verifies it and shows the recovery key until it is saved", async () => {
    let signedIn = false;
    await mount((r) => {
      if (r.cmd === "cloud_status") return jsonReply(status(signedIn ? { signedIn: true, email: "ann@example.com" } : {}));
      if (r.cmd === "cloud_signup") return jsonReply(null);
      if (r.cmd === "cloud_verify") {
        signedIn = true;
        return jsonReply(KEY);
      }
      return failReply({ code: "error", message: "unexpected" });
    });
    expect(q("cloud-name")).not.toBeNull(); // no last e-mail: "Create account" first
    await type("cloud-email", " Ann@Example.com ");
    await type("cloud-password", "short");
    await type("cloud-repeat", "short");
    await click("cloud-submit");
    expect(q("cloud-problem")!.textContent).toBe("Use at least 10 characters. A few random words works well.");
    await type("cloud-password", "a long enough password");
    await type("cloud-repeat", "a long enough passwore");
    await click("cloud-submit");
    expect(q("cloud-problem")!.textContent).toBe("The two passwords don't match.");
    await type("cloud-repeat", "a long enough password");
    await click("cloud-submit");
    expect(received.find((r) => r.cmd === "cloud_signup")!.json).toEqual({ email: "Ann@Example.com", password: "a long enough password" });

    expect(q("cloud-verify")!.textContent).toContain("We sent a 6-digit code to ann@example.com. It works for 15 minutes.");
    await type("cloud-code", "12a34 5678");
    expect((q("cloud-code") as HTMLInputElement).value).toBe("123456");
    await click("cloud-verify-submit");
    expect(received.find((r) => r.cmd === "cloud_verify")!.json).toEqual({ email: "ann@example.com", code: "123456" });

    expect(q("cloud-recovery-key")!.textContent).toBe(KEY);
    expect((q("cloud-recovery-continue") as HTMLButtonElement).disabled).toBe(true);
    await click("cloud-recovery-saved");
    await click("cloud-recovery-continue");
    expect(q("cloud-signed-in")!.textContent).toBe("Signed in as ann@example.com");
  });

  it("an unverified sign-in asks for a new code and opens the code step", async () => {
    await mount((r) => {
      if (r.cmd === "cloud_status") return jsonReply(status({ lastEmail: "bo@example.com" }));
      if (r.cmd === "cloud_login") return failReply({ code: "not_verified", message: "Confirm your email first.", extra: null });
      if (r.cmd === "cloud_resend_code") return failReply({ code: "offline", message: "no", extra: null });
      return failReply("unexpected");
    });
    expect((q("cloud-email") as HTMLInputElement).value).toBe("bo@example.com"); // sign in first, pre-filled
    expect(q("cloud-name")).toBeNull();
    await type("cloud-password", "whatever it is");
    await click("cloud-submit");
    expect(received.map((r) => r.cmd)).toContain("cloud_resend_code");
    expect(q("cloud-verify")).not.toBeNull();
  });

  it("shows the service's message for a refused sign-in and the unreachable panel", async () => {
    await mount((r) =>
      r.cmd === "cloud_status"
        ? jsonReply(status({ lastEmail: "cy@example.com" }))
        : failReply({ code: "wrong_password", message: "That email and password don't match.", extra: null }),
    );
    await type("cloud-password", "not the one");
    await click("cloud-submit");
    expect(q("cloud-problem")!.textContent).toBe("That email and password don't match.");
    act(() => root.unmount());
    host.remove();
    removeFakeShell();
    await mount(() => jsonReply(status({ reachable: false })));
    expect(q("cloud-unreachable")!.textContent).toContain("Can't reach Vernaco Cloud");
  });

  it("the account panel lists this computer and the storage", async () => {
    await mount(() =>
      jsonReply(status({
        signedIn: true, email: "di@example.com", usage: { usedBytes: 512 * 1024 * 1024, limitBytes: 1024 * 1024 * 1024 },
        devices: [{ id: "dev-1", name: "desk", lastSeen: new Date().toISOString() }, { id: "dev-2", name: "laptop" }],
      })),
    );
    const rows = host.querySelectorAll('[data-testid="cloud-device"]');
    expect(rows.length).toBe(2);
    expect(rows[0].textContent).toContain("desk (this one)");
    expect(rows[0].querySelector("button")).toBeNull();
    expect(rows[1].querySelector("button")!.textContent).toBe("Sign out");
    expect(q("cloud-storage")!.textContent).toContain("512 MB of 1.0 GB");
  });
});

describe("cloud account rules", () => {
  it("checks new passwords by characters, not bytes", () => {
    expect(signupProblem("éééééééééé", "éééééééééé")).toBeNull();
    expect(signupProblem("ééééééééé", "ééééééééé")).toMatch(/^Use at least 10 characters/);
  });
  it("keeps six digits of a code", () => expect(codeInput(" 12-34 56 7")).toBe("123456"));
  it("finds the recovery key of a failed start-over", () => {
    expect(recoveryKeyOf({ code: "offline", message: "", extra: { recoveryKey: KEY } })).toBe(KEY);
    expect(recoveryKeyOf({ code: "offline", message: "", extra: null })).toBeNull();
  });
  it("writes the recovery file and the printable key", () => {
    const text = recoveryFileText("ed@example.com", KEY);
    expect(text.startsWith("Vernaco Cloud recovery key\n\nAccount: ed@example.com\n\n" + KEY + "\n")).toBe(true);
    expect(printableKey(" AB<CD>-EF ")).toBe("ABCD-EF");
  });
  it("caps the storage bar at 100 percent", () => {
    expect(usedPercent({ usedBytes: 3, limitBytes: 2 })).toBe(100);
    expect(usedPercent(null)).toBe(0);
  });
});
