import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { notify, useNotices } from "../src/stores/notices";

const titles = () => useNotices.getState().notices.map((n) => n.title);
const find = (title: string) => useNotices.getState().notices.find((n) => n.title === title);

beforeEach(() => {
  vi.useFakeTimers();
  useNotices.getState().clear();
});
afterEach(() => {
  useNotices.getState().clear();
  vi.useRealTimers();
});

describe("notices", () => {
  it("keeps only the newest four", () => {
    for (const t of ["a", "b", "c", "d", "e"]) notify.info(t);
    expect(titles()).toEqual(["b", "c", "d", "e"]);
  });

  it.each<[string, () => void, number]>([
    ["info", () => notify.info("n"), 5000],
    ["success", () => notify.success("n"), 5000],
    ["warning", () => notify.warning("n"), 5000],
    ["error", () => notify.error("n", "msg"), 8000],
    ["centred", () => notify.centered("n"), 3500],
    ["centred with an action", () => notify.centered("n", undefined, { label: "Go", run: () => {} }), 7000],
    ["undo", () => notify.undo("n", undefined, () => {}), 10_000],
  ])("%s closes after its time and fades for 220 ms", (_, show, ms) => {
    show();
    vi.advanceTimersByTime(ms - 1);
    expect(find("n")?.leaving).toBe(false);
    vi.advanceTimersByTime(1);
    expect(find("n")?.leaving).toBe(true);
    vi.advanceTimersByTime(219);
    expect(find("n")).toBeDefined();
    vi.advanceTimersByTime(1);
    expect(find("n")).toBeUndefined();
  });

  it("shows a back-end message string as the error body unchanged", () => {
    notify.error("Couldn't save", "No such file or directory (os error 2)");
    expect(find("Couldn't save")?.body).toBe("No such file or directory (os error 2)");
    notify.error("Cloud", { code: "offline", message: "You are offline." });
    expect(find("Cloud")?.body).toBe("You are offline.");
  });

  it("undo runs its callback once, from the action", () => {
    const undo = vi.fn();
    notify.undo("Archived", "body", undo);
    const action = find("Archived")!.action!;
    expect(action.label).toBe("Undo");
    action.run();
    action.run();
    expect(undo).toHaveBeenCalledTimes(1);
  });

  it("afterUndoWindow runs the action only when 10 s pass without Undo", () => {
    const action = vi.fn();
    const onUndo = vi.fn();
    notify.afterUndoWindow("Removed", undefined, action, onUndo);
    vi.advanceTimersByTime(9999);
    expect(action).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(action).toHaveBeenCalledTimes(1);
    expect(onUndo).not.toHaveBeenCalled();
  });

  it("afterUndoWindow runs onUndo instead when Undo is pressed", () => {
    const action = vi.fn();
    const onUndo = vi.fn();
    notify.afterUndoWindow("Removed", undefined, action, onUndo);
    find("Removed")!.action!.run();
    vi.advanceTimersByTime(20_000);
    expect(action).not.toHaveBeenCalled();
    expect(onUndo).toHaveBeenCalledTimes(1);
  });

  it("afterUndoWindow still decides when newer notices pushed it out", () => {
    const action = vi.fn();
    notify.afterUndoWindow("Removed", undefined, action);
    for (const t of ["a", "b", "c", "d"]) notify.info(t);
    expect(find("Removed")).toBeUndefined();
    vi.advanceTimersByTime(10_000);
    expect(action).toHaveBeenCalledTimes(1);
  });

  it("a closed notice can be dismissed early", () => {
    const id = notify.info("x");
    useNotices.getState().dismiss(id);
    vi.advanceTimersByTime(220);
    expect(find("x")).toBeUndefined();
  });
});
