// The cast of voices in the picture-book export: one narrator, or a cast where each character
// reads their own lines. The book's cast document is shared with the audiobook; changes are
// written 400 ms after the last one, with the picture book's narrator.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { listCharacters, ttsStatus, ttsSynthesize } from "../../../bridge/commands";
import type { VoiceInfo } from "../../../bridge/commands";
import { assignColors, assignVoices, castCharacters, lineCounts, type CastDoc } from "../../../shared/speech/cast";
import { CAST_NOT_SAVED, CastFile } from "../../../shared/speech/castFile";
import { notify } from "../../../stores/notices";
import { SamplePlayer, sampleFace, type SampleState } from "../../../shared/speech/samplePlayer";
import { AddCharacter, CastReview } from "../../audiobook/CastReview";
import type { Page } from "../document/types";
import { NARRATOR_SAMPLE, narratorChoice, setNarrator } from "../narration/narrator";
import { analysePages } from "./castVoices";

export interface CastState {
  doc: CastDoc;
  names: string[];
  voices: VoiceInfo[];
  narrator: string;
  rate: number;
}

/** Loads the book's cast, its characters' names and the natural voices; null while loading or without voices. */
export function useCast(folderName: string) {
  const file = useMemo(() => new CastFile(folderName, (e) => notify.error(CAST_NOT_SAVED, e)), [folderName]);
  const [state, setState] = useState<CastState | null>(null);
  const changed = useRef(false);
  useEffect(() => {
    let live = true;
    void (async () => {
      const [doc, characters, status] = await Promise.all([
        file.load(),
        listCharacters(folderName).catch(() => [] as Record<string, unknown>[]),
        ttsStatus().catch(() => null),
      ]);
      const choice = narratorChoice(status);
      if (!live || "error" in choice) return;
      const voices = status?.engines.find((e) => e.id === "natural")?.voices ?? [];
      const names = (characters ?? []).map((c) => (typeof c.name === "string" ? c.name.trim() : "")).filter(Boolean);
      setState({ doc, names, voices, narrator: choice.voice, rate: choice.sampleRate });
    })();
    return () => {
      live = false;
      void file.close();
    };
  }, [file, folderName]);
  useEffect(() => {
    if (state && changed.current) file.change(state.doc, state.narrator);
  }, [state, file]);
  const update = useCallback((fn: (s: CastState) => CastState) => {
    changed.current = true;
    setState((s) => (s ? fn(s) : s));
  }, []);
  return { cast: state, update, flush: () => file.flush() };
}

export function CastPanel({ pages, cast, update, disabled, editorOpen, onEditorOpen }: {
  pages: readonly Page[];
  cast: CastState;
  update: (fn: (s: CastState) => CastState) => void;
  disabled: boolean;
  editorOpen: boolean;
  onEditorOpen: (open: boolean) => void;
}) {
  const { doc, voices, narrator } = cast;
  const castMode = doc.mode === "cast";
  const voiceIds = useMemo(() => voices.map((v) => v.id), [voices]);
  const position = useRef(0);
  const [samples, setSamples] = useState<Record<string, SampleState>>({});
  const player = useMemo(
    () => new SamplePlayer((voice) => ttsSynthesize({ text: NARRATOR_SAMPLE, voice, engine: "natural" }), cast.rate, (voice, st) => voice && setSamples((s) => ({ ...s, [voice]: st }))),
    [cast.rate],
  );
  useEffect(() => () => player.close(), [player]);

  const analysed = useMemo(() => (castMode ? analysePages(pages, [...cast.names, ...doc.extra]) : null), [castMode, pages, cast.names, doc.extra]);
  const characters = useMemo(() => (analysed ? castCharacters([analysed.paragraphs], doc.extra) : []), [analysed, doc.extra]);
  const counts = useMemo(() => lineCounts(analysed ? [analysed.paragraphs] : [], doc.paints), [analysed, doc.paints]);
  // Characters without a voice or a colour get one as they are found.
  useEffect(() => {
    if (!castMode) return;
    const given = assignVoices(characters, doc.voices, narrator, voiceIds, position.current);
    const colors = assignColors(characters, doc.colors);
    const same = (a: Record<string, string>, b: Record<string, string>) => Object.keys(a).length === Object.keys(b).length && Object.keys(a).every((k) => a[k] === b[k]);
    if (same(given.voices, doc.voices) && same(colors, doc.colors)) return;
    position.current = given.position;
    update((s) => ({ ...s, doc: { ...s.doc, voices: given.voices, colors } }));
  }, [castMode, characters, narrator, voiceIds, doc.voices, doc.colors, update]);

  const edit = (fn: (d: CastDoc) => CastDoc) => update((s) => ({ ...s, doc: fn(s.doc) }));
  const label = (id: string) => voices.find((v) => v.id === id)?.label ?? id;
  const hear = (id: string) => (
    <button type="button" className="btn btn--ghost" title={`Hear ${label(id)}`} aria-label={`Hear ${label(id)}`} data-testid={`pbx-hear-${id}`} onClick={() => void player.toggle(id)}>
      {sampleFace(samples[id] ?? "idle")}
    </button>
  );

  return (
    <fieldset className="pbx-cast" data-testid="pbx-cast" disabled={disabled}>
      <legend>Voices</legend>
      {(["single", "cast"] as const).map((m) => (
        <label key={m} className="pbx-choice">
          <input type="radio" name="pbx-cast-mode" data-testid={`pbx-cast-${m}`} checked={doc.mode === m} onChange={() => edit((d) => ({ ...d, mode: m }))} />
          {m === "single" ? "One narrator" : "A cast of voices"}
        </label>
      ))}
      <label className="pbx-choice">
        Narrator
        <select
          data-testid="pbx-narrator"
          value={narrator}
          onChange={(e) => {
            const v = e.target.value;
            setNarrator(v);
            update((s) => ({ ...s, narrator: v }));
          }}
        >
          {voices.map((v) => (
            <option key={v.id} value={v.id}>
              {v.label}
            </option>
          ))}
        </select>
        {hear(narrator)}
      </label>
      {castMode ? (
        <>
          {characters.length === 0 ? <p className="muted">No speaking characters were found.</p> : null}
          <ul className="pbx-cast-list">
            {characters.map((c) => (
              <li key={c} data-testid="pbx-cast-row" data-name={c}>
                <span className="pbx-swatch" style={{ background: doc.colors[c] }} aria-hidden />
                <span>{c}</span> <span className="muted">{`${counts.get(c) ?? 0} lines`}</span>{" "}
                <select value={doc.voices[c] ?? ""} aria-label={`Voice of ${c}`} data-testid={`pbx-voice-of-${c}`} onChange={(e) => edit((d) => ({ ...d, voices: { ...d.voices, [c]: e.target.value } }))}>
                  <option value="">Narrator's voice</option>
                  {voices.map((v) => (
                    <option key={v.id} value={v.id}>
                      {v.label}
                    </option>
                  ))}
                </select>
                {doc.voices[c] ? hear(doc.voices[c]) : null}
              </li>
            ))}
          </ul>
          <button type="button" className="btn btn--ghost" data-testid="pbx-who-says" aria-expanded={editorOpen} onClick={() => onEditorOpen(!editorOpen)}>
            Who says what
          </button>
          {editorOpen && analysed ? (
            <>
              <CastReview paragraphs={analysed.paragraphs} characters={characters} doc={doc} onPaints={(paints) => edit((d) => ({ ...d, paints }))} />
              <AddCharacter extra={doc.extra} className="pbx-choice" onAdd={(name) => edit((d) => ({ ...d, extra: [...d.extra, name] }))} />
            </>
          ) : null}
        </>
      ) : null}
    </fieldset>
  );
}
