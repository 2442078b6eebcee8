// The cast of voices in the picture-book export: one narrator, or a cast where each character
// reads their own lines. The book's cast document is shared with the audiobook; changes are
// written 400 ms after the last one, with the picture book's narrator.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { listCharacters, ttsStatus } from "../../../bridge/commands";
import type { VoiceInfo } from "../../../bridge/commands";
import { castCharacters, lineCounts, type CastDoc } from "../../../shared/speech/cast";
import { CAST_NOT_SAVED, CastFile } from "../../../shared/speech/castFile";
import { notify } from "../../../stores/notices";
import { AddCharacter, CastReview } from "../../audiobook/CastReview";
import { CastVoiceList, useCastAssignment, useVoiceSamples, VoiceOptions } from "../../audiobook/VoicePicker";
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
  const hear = useVoiceSamples(NARRATOR_SAMPLE, cast.rate, voices, "pbx");

  const analysed = useMemo(() => (castMode ? analysePages(pages, [...cast.names, ...doc.extra]) : null), [castMode, pages, cast.names, doc.extra]);
  const characters = useMemo(() => (analysed ? castCharacters([analysed.paragraphs], doc.extra) : []), [analysed, doc.extra]);
  const counts = useMemo(() => lineCounts(analysed ? [analysed.paragraphs] : [], doc.paints), [analysed, doc.paints]);
  useCastAssignment(castMode, characters, doc, narrator, voiceIds, (voices, colors) => update((s) => ({ ...s, doc: { ...s.doc, voices, colors } })));

  const edit = (fn: (d: CastDoc) => CastDoc) => update((s) => ({ ...s, doc: fn(s.doc) }));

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
          <VoiceOptions voices={voices} />
        </select>
        {hear(narrator)}
      </label>
      {castMode ? (
        <>
          {characters.length === 0 ? <p className="muted">No speaking characters were found.</p> : null}
          <CastVoiceList prefix="pbx" characters={characters} counts={counts} doc={doc} voices={voices} hear={hear} onVoice={(c, v) => edit((d) => ({ ...d, voices: { ...d.voices, [c]: v } }))} />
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
