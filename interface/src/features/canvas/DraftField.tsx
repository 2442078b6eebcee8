// A card's text or a frame's title on the canvas, typed into a draft of its own.
import { useEffect, useLayoutEffect, useRef, type MutableRefObject } from "react";

/**
 * A field's text goes into the document this long after the last key (and at once when it loses
 * the focus): taking it in redraws the whole canvas, which a pause between two keys must not do.
 */
export const FIELD_COMMIT_MS = 1000;

export interface DraftProps {
  value: string;
  /** Takes the field's text into the document. */
  onCommit: (text: string) => void;
  /** Set while the field is shown: puts its text into the document at once. */
  flushRef: MutableRefObject<(() => void) | null>;
  multiline?: boolean;
  testId: string;
  label?: string;
}

/**
 * The document (and with it the whole canvas) takes the field's text a pause after the last key,
 * when the field loses the focus, when it closes and before any save. The field keeps its own
 * text (it is not driven by React state): a controlled textarea is redrawn on every key and has
 * its default text, a child node of the element, replaced each time, which made every key
 * restyle and lay out the whole screen around the canvas.
 */
export function DraftField({ value, onCommit, flushRef, multiline, testId, label }: DraftProps) {
  const draftRef = useRef(value);
  const committed = useRef(value);
  const initial = useRef(value);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const commitRef = useRef(onCommit);
  commitRef.current = onCommit;
  const el = useRef<HTMLTextAreaElement & HTMLInputElement>(null);

  const flush = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    if (draftRef.current === committed.current) return;
    committed.current = draftRef.current;
    commitRef.current(draftRef.current);
  };
  const flushNow = useRef(flush);
  flushNow.current = flush;

  // The document changed under the field (an undo, another window of the same book) while
  // nothing typed waits to go in: the field shows the document's text.
  useLayoutEffect(() => {
    if (value === committed.current || draftRef.current !== committed.current) return;
    committed.current = value;
    draftRef.current = value;
    if (el.current && el.current.value !== value) el.current.value = value;
  }, [value]);

  useEffect(() => {
    el.current?.focus();
    const run = () => flushNow.current();
    flushRef.current = run;
    return () => {
      run();
      if (flushRef.current === run) flushRef.current = null;
    };
  }, [flushRef]);

  const onChange = (text: string) => {
    draftRef.current = text;
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => flushNow.current(), FIELD_COMMIT_MS);
  };
  const common = { ref: el, defaultValue: initial.current, "data-testid": testId, "aria-label": label, onBlur: flush };
  return multiline ? (
    <textarea {...common} rows={3} style={{ flex: 1 }} onChange={(e) => onChange(e.target.value)} />
  ) : (
    <input {...common} style={{ flex: 1 }} onChange={(e) => onChange(e.target.value)} />
  );
}
