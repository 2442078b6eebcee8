// The sharing screens against a fake shell: what they send for each action
// and what they show for each answer.
import { afterEach, describe, expect, it } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { SharePanel } from "../src/features/collaboration/SharePanel";
import { Invitations } from "../src/features/collaboration/Invitations";
import { linkLabel, limitsLine, linkTerm } from "../src/features/collaboration/collab";
import { inviteRoles } from "../src/shared/roles";
import { failReply, installFakeShell, jsonReply, removeFakeShell, type Handler, type Received } from "./fakeShell";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLDivElement;
let received: Received[];

async function settle() {
  for (let i = 0; i < 8; i++) await act(async () => new Promise((r) => setTimeout(r, 0)));
}
async function mount(handler: Handler, el: React.ReactNode) {
  received = installFakeShell(handler).received;
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => root.render(el));
  await settle();
}
const q = (id: string) => host.querySelector<HTMLElement>(`[data-testid="${id}"]`);
async function type(id: string, value: string) {
  const el = q(id) as HTMLInputElement;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(el, value);
    el.dispatchEvent(new Event("input", { bubbles: true }));
  });
}
async function click(id: string) {
  await act(async () => q(id)!.click());
  await settle();
}

afterEach(() => {
  act(() => root?.unmount());
  host?.remove();
  removeFakeShell();
});

const NOT_SHARED = { shared: false, role: null, isOwner: false, ownerEmail: null, lastSyncedAt: null, mode: null };
const OWNER = { shared: true, role: "owner", isOwner: true, ownerEmail: "me@x.com", lastSyncedAt: null, mode: "cloud" };

describe("share panel", () => {
  it("asks to sign in first", async () => {
    await mount(() => jsonReply(NOT_SHARED), <SharePanel folderName="B.tamsuproj" signedIn={false} />);
    expect(q("collab-signed-out")!.textContent).toContain("Sharing is part of Vernaco Cloud. Sign in, or create an account, to continue.");
  });

  it("turns sharing on, then invites with the trimmed address and the default role", async () => {
    let shared = false;
    await mount((r) => {
      if (r.cmd === "collab_info") return jsonReply(shared ? OWNER : NOT_SHARED);
      if (r.cmd === "collab_enable") {
        shared = true;
        return jsonReply(null);
      }
      if (r.cmd === "collab_people")
        return jsonReply({ people: [{ email: "ed@x.com", handle: "h1", role: "editor", status: "invited" }], links: [],
          limits: { writers: 3, readers: 10 }, role: "owner", ownerEmail: "me@x.com" });
      if (r.cmd === "collab_invite") return jsonReply(null);
      return failReply({ code: "error", message: "unexpected" });
    }, <SharePanel folderName="B.tamsuproj" signedIn={true} />);
    expect(q("collab-not-shared")).not.toBeNull();
    await click("collab-enable");
    expect(received.find((r) => r.cmd === "collab_enable")!.json).toEqual({ folderName: "B.tamsuproj" });
    expect(q("collab-role-line")!.textContent).toBe("You are owner");
    expect(q("collab-person")!.textContent).toContain("ed@x.com · invited");
    expect(q("collab-limits")!.textContent).toBe("Up to 3 co-writers and editors, 10 commenters and viewers.");
    await type("collab-invite-email", "  new@x.com ");
    await click("collab-invite");
    expect(received.find((r) => r.cmd === "collab_invite")!.json).toEqual({ folderName: "B.tamsuproj", email: "new@x.com", role: "editor" });
  });

  it("shows a failed action in the panel", async () => {
    await mount((r) => {
      if (r.cmd === "collab_info") return jsonReply(NOT_SHARED);
      return failReply({ code: "shared_as_files", message: "This book was sent to you as a file, so only its owner can share it online.", extra: null });
    }, <SharePanel folderName="B.tamsuproj" signedIn={true} />);
    await click("collab-enable");
    expect(q("collab-error")!.textContent).toBe("This book was sent to you as a file, so only its owner can share it online.");
  });

  it("members see the owner and can leave", async () => {
    await mount(
      () => jsonReply({ ...OWNER, role: "editor", isOwner: false, ownerEmail: "boss@x.com" }),
      <SharePanel folderName="B.tamsuproj" signedIn={true} />,
    );
    expect(q("collab-role-line")!.textContent).toBe("You are editor · owned by boss@x.com");
    expect(q("collab-people")).toBeNull();
    await click("collab-leave");
    expect(q("collab-leave-undo")).not.toBeNull();
    await click("collab-leave-undo");
    expect(received.some((r) => r.cmd === "collab_leave")).toBe(false);
  });
});

describe("invitations", () => {
  it("lists invitations and declines one", async () => {
    let declined = false;
    await mount((r) => {
      if (r.cmd === "collab_invites")
        return jsonReply(declined ? [] : [{ ownerHandle: "o1", bookId: "collab-b1", ownerEmail: "boss@x.com", role: "commenter" }]);
      if (r.cmd === "collab_shared_books") return jsonReply({ books: [] });
      if (r.cmd === "collab_decline") {
        declined = true;
        return jsonReply(null);
      }
      return failReply({ code: "error", message: "unexpected" });
    }, <Invitations />);
    expect(q("collab-invite-row")!.textContent).toContain("boss@x.com invited you as commenter");
    await act(async () => host.querySelectorAll<HTMLButtonElement>("[data-testid=collab-invite-row] button")[1].click());
    await settle();
    expect(received.find((r) => r.cmd === "collab_decline")!.json).toEqual({ ownerHandle: "o1", bookId: "collab-b1" });
    expect(q("collab-invitations")).toBeNull();
  });
});

describe("sharing rules", () => {
  it("offers roles by kind of book and words links and limits", () => {
    expect(inviteRoles("children")).toEqual(["cowriter", "viewer"]);
    expect(inviteRoles("fiction")).toEqual(["cowriter", "editor", "commenter", "viewer"]);
    expect(linkLabel("   ", "commenter")).toBe("Commenter");
    expect(linkLabel("x".repeat(70), "viewer")).toHaveLength(60);
    expect(limitsLine(undefined)).toBeNull();
    expect(linkTerm({ tokenId: "t", label: "l", role: "viewer", expired: true })).toBe("expired");
    expect(linkTerm({ tokenId: "t", label: "l", role: "viewer", expiresAt: 10 }, 20)).toBe("expired");
  });
});
