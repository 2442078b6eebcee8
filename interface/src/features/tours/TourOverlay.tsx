import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { openUrl } from "../../bridge";
import { useTour } from "../../stores/tour";
import { dimmingBars, padded, placeTooltip, TOOLTIP_HEIGHT, TOOLTIP_WIDTH, type Box } from "./placement";
import { screenOf, selectorFor, stepsOf, type BeforeShow, type TourStep } from "./steps";
import { topModal } from "../../shared/modal";
import "./tours.css";

/** How long a step looks for its element before it shows centred. */
export const TARGET_WAIT_MS = 8000;
/** How often a context tour checks that its screen is still there. */
export const SCREEN_CHECK_MS = 500;

export const VIDEO_CHANNEL_LABEL = "Vernaco on YouTube";
export const VIDEO_CHANNEL_URL = "https://www.youtube.com/@vernaco";

/** The moves between screens that main-tour steps ask for, given by the application root. */
export interface TourRootActions {
  goHome: () => void;
  goToCreate: () => void;
  openSampleBook: () => void;
  goToSettings: () => void;
}

/** The Escape presses a step sends itself to close a dialog: they do not end the tour. */
const ownEscapes = new WeakSet<Event>();

function runBeforeShow(b: BeforeShow, root: TourRootActions) {
  if ("root" in b) root[b.root]();
  else if ("event" in b) window.dispatchEvent(new CustomEvent(b.event, { detail: b.detail }));
  else if ("escape" in b) {
    const at = topModal() ?? document.activeElement ?? document.body;
    const press = new KeyboardEvent("keydown", { key: "Escape", code: "Escape", bubbles: true, cancelable: true });
    ownEscapes.add(press);
    at.dispatchEvent(press);
  } else if ("paintTool" in b) {
    const rail = document.querySelector(selectorFor("pm-rail")) ?? document;
    const button = Array.from(rail.querySelectorAll("button")).find((x) => x.textContent?.trim() === b.paintTool);
    button?.click();
  }
}

/** The first element carrying the id that is laid out (a hidden copy does not count). */
function findTarget(target: string): HTMLElement | null {
  const all = Array.from(document.querySelectorAll<HTMLElement>(selectorFor(target)));
  return all.find((el) => el.getClientRects().length > 0) ?? all[0] ?? null;
}

function boxOf(el: Element): Box {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
}

type Found = { state: "none" } | { state: "waiting" } | { state: "found"; box: Box } | { state: "missing" };

/** Finds, measures and watches the current step's element; answers clicks on action steps. */
function useStepTarget(step: TourStep | null, stepKey: string, onActionClick: () => void): Found {
  const [found, setFound] = useState<Found>({ state: "none" });
  const scrolledOnce = useRef(false);
  const clickRef = useRef(onActionClick);
  clickRef.current = onActionClick;

  useLayoutEffect(() => {
    if (!step) {
      setFound({ state: "none" });
      return;
    }
    if (!step.target) {
      setFound({ state: "none" });
      return;
    }
    const target = step.target;
    let el: HTMLElement | null = null;
    let observer: MutationObserver | null = null;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const cleanups: (() => void)[] = [];

    const measure = () => {
      if (!el) return;
      if (!el.isConnected) {
        // The screen re-drew it: look for the new one.
        const again = findTarget(target);
        if (!again) return;
        attach(again);
        return;
      }
      setFound({ state: "found", box: boxOf(el) });
    };

    const attach = (node: HTMLElement) => {
      cleanups.splice(0).forEach((c) => c());
      el = node;
      // What the element holds can change its size at once (a tool's options shown by the
      // step itself): the tooltip follows in the next frame, not at the next regular check,
      // so a click on Next meant for where it stands does not land where it no longer is.
      if (typeof MutationObserver === "function") {
        const inner = new MutationObserver(() => later());
        inner.observe(node, { childList: true, subtree: true, characterData: true, attributes: true });
        cleanups.push(() => inner.disconnect());
      }
      if (typeof node.scrollIntoView === "function")
        node.scrollIntoView({ block: "center", inline: "center", behavior: scrolledOnce.current ? "smooth" : "instant" });
      scrolledOnce.current = true;
      if (step.kind === "action") {
        const onClick = (e: MouseEvent) => {
          if (step.clickFilter) {
            const hit = e.target instanceof Element ? e.target.closest(step.clickFilter) : null;
            if (!hit || !node.contains(hit)) return;
          }
          clickRef.current();
        };
        // A list the click would open (a select's own pop-up) would swallow the next click,
        // the one on Next: the step's click opens nothing but the next step.
        const onPress = (e: MouseEvent) => {
          if (e.target instanceof Element && e.target.closest("select")) e.preventDefault();
        };
        node.addEventListener("mousedown", onPress, true);
        node.addEventListener("click", onClick, true);
        cleanups.push(() => {
          node.removeEventListener("mousedown", onPress, true);
          node.removeEventListener("click", onClick, true);
        });
      }
      measure();
    };

    const stopWatching = () => {
      observer?.disconnect();
      observer = null;
      if (timer) clearTimeout(timer);
      timer = null;
    };

    const first = findTarget(target);
    if (first) attach(first);
    else {
      setFound({ state: "waiting" });
      observer = new MutationObserver(() => {
        const node = findTarget(target);
        if (!node) return;
        stopWatching();
        attach(node);
      });
      observer.observe(document.body, { childList: true, subtree: true, attributes: true });
      timer = setTimeout(() => {
        stopWatching();
        setFound({ state: "missing" });
      }, TARGET_WAIT_MS);
    }

    // Layout moves: a resize of the window, a scroll anywhere in the page, and
    // the element itself changing size.
    let frame = 0;
    const later = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        measure();
      });
    };
    window.addEventListener("resize", later);
    document.addEventListener("scroll", later, true);
    const mover = setInterval(measure, 250);
    return () => {
      stopWatching();
      cleanups.splice(0).forEach((c) => c());
      window.removeEventListener("resize", later);
      document.removeEventListener("scroll", later, true);
      clearInterval(mover);
      if (frame) cancelAnimationFrame(frame);
    };
    // stepKey names the step: a new step is a new search.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [stepKey]);

  return found;
}

function useWindowSize() {
  const [size, setSize] = useState({ w: window.innerWidth, h: window.innerHeight });
  useEffect(() => {
    const on = () => setSize({ w: window.innerWidth, h: window.innerHeight });
    window.addEventListener("resize", on);
    return () => window.removeEventListener("resize", on);
  }, []);
  return size;
}

/** Ends a context tour once its screen has shown and is gone again. */
function useScreenWatch(active: boolean, tourId: string) {
  useEffect(() => {
    if (!active) return;
    const screen = screenOf(tourId as never);
    if (!screen) return;
    let seen = false;
    const look = () => {
      const here = document.querySelector(screen) !== null;
      if (here) seen = true;
      else if (seen) {
        stop();
        const s = useTour.getState();
        if (s.active && s.tourId === tourId) s.finish();
      }
    };
    // The regular check, and at once when the page drops elements, so that closing the
    // screen ends its tour without waiting for the next round.
    const t = setInterval(look, SCREEN_CHECK_MS);
    const watcher = new MutationObserver((records) => {
      if (records.some((r) => r.removedNodes.length > 0)) look();
    });
    watcher.observe(document.body, { childList: true, subtree: true });
    const stop = () => {
      clearInterval(t);
      watcher.disconnect();
    };
    return stop;
  }, [active, tourId]);
}

/** Escape leaves the tour as Skip does; the screen under it does not see that press. */
function useEscapeEnds(active: boolean) {
  useEffect(() => {
    if (!active) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || ownEscapes.has(e)) return;
      e.preventDefault();
      e.stopPropagation();
      const s = useTour.getState();
      if (s.active) s.finish();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [active]);
}

export function TourOverlay({ root }: { root: TourRootActions }) {
  const { active, tourId, stepIndex, variant } = useTour();
  const steps = active ? stepsOf(tourId, variant) : [];
  const step: TourStep | null = active ? (steps[Math.min(stepIndex, steps.length - 1)] ?? null) : null;
  const isLast = active && stepIndex >= steps.length - 1;
  const stepKey = step ? `${tourId}/${variant}/${stepIndex}` : "";

  // The before-show action runs once per step index, before the element is looked for.
  const ranFor = useRef<string>("");
  const rootRef = useRef(root);
  rootRef.current = root;
  if (!active) ranFor.current = "";
  else if (step && ranFor.current !== stepKey) {
    ranFor.current = stepKey;
    if (step.beforeShow) {
      const b = step.beforeShow;
      queueMicrotask(() => runBeforeShow(b, rootRef.current));
    }
  }

  const advance = useCallback(() => {
    const s = useTour.getState();
    if (!s.active) return;
    if (s.stepIndex >= stepsOf(s.tourId, s.variant).length - 1) s.finish();
    else s.next();
  }, []);

  const found = useStepTarget(step, stepKey, advance);
  useScreenWatch(active, tourId);
  useEscapeEnds(active);
  const { w, h } = useWindowSize();
  // The tooltip is placed by its height as drawn (a long body makes it taller than assumed).
  const tipRef = useRef<HTMLDivElement>(null);
  const [tipH, setTipH] = useState(TOOLTIP_HEIGHT);
  useLayoutEffect(() => {
    const drawn = tipRef.current?.offsetHeight ?? 0;
    if (drawn > 0 && Math.abs(drawn - tipH) > 1) setTipH(drawn);
  });

  if (!active || !step) return null;
  const box = found.state === "found" ? found.box : null;
  const missing = found.state === "missing";
  const ring = box ? padded(box) : null;
  const at = placeTooltip(box, box ? step.placement : "center", w, h, tipH);
  const backShown = stepIndex > 0 && !step.hideBack;
  // An action step whose element never came goes on with Next: nothing is there to click.
  const actionWaiting = step.kind === "action";
  const { finish, prev, next } = useTour.getState();

  return (
    <div className="tour" data-over-modals data-testid="tour" data-tour={tourId} data-step={step.id} data-step-index={stepIndex}>
      {ring ? (
        <>
          {dimmingBars(ring, w, h).map((b, i) => (
            <div key={i} className="tour-dim" style={{ left: b.left, top: b.top, width: b.width, height: b.height }} />
          ))}
          <div className="tour-ring" style={{ left: ring.left, top: ring.top, width: ring.width, height: ring.height }} />
          {step.kind === "info" ? (
            <div className="tour-cover" data-testid="tour-cover" style={{ left: ring.left, top: ring.top, width: ring.width, height: ring.height }} />
          ) : null}
        </>
      ) : (
        <div className="tour-dim" style={{ left: 0, top: 0, width: w, height: h }} />
      )}
      <div
        ref={tipRef}
        className="tour-tooltip"
        role="dialog"
        aria-label={step.title}
        data-testid="tour-tooltip"
        data-step={step.id}
        data-target={step.target ?? ""}
        data-target-state={step.target ? found.state : "none"}
        data-fallback={missing ? "true" : "false"}
        style={{ left: at.left, top: at.top, width: TOOLTIP_WIDTH }}
      >
        <button type="button" className="tour-skip" data-testid="tour-skip" onClick={finish}>
          Skip Tutorial ✕
        </button>
        <h3 className="tour-title">{step.title}</h3>
        <p className="tour-body">{step.body}</p>
        {isLast ? (
          <p className="tour-more">
            For more detailed guides, visit our YouTube channel,{" "}
            <a
              href={VIDEO_CHANNEL_URL}
              onClick={(e) => {
                e.preventDefault();
                void openUrl(VIDEO_CHANNEL_URL).catch(() => undefined);
              }}
            >
              {VIDEO_CHANNEL_LABEL}
            </a>
          </p>
        ) : null}
        {actionWaiting && !missing ? <p className="tour-hint">Click the highlighted element to continue.</p> : null}
        <div className="tour-footer">
          <span className="tour-count" data-testid="tour-count">
            {"Step "}
            {stepIndex + 1}
            {" of "}
            {steps.length}
          </span>
          <span className="grow" />
          {backShown ? (
            <button type="button" className="btn" data-testid="tour-back" onClick={prev}>
              Back
            </button>
          ) : null}
          {step.kind === "info" || missing ? (
            <button type="button" className="btn btn--primary" data-testid={isLast ? "tour-finish" : "tour-next"} onClick={isLast ? finish : next}>
              {isLast ? "Finish" : "Next"}
            </button>
          ) : null}
        </div>
      </div>
    </div>
  );
}
