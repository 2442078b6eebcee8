// Choosing the natural voices of a cast, in the audiobook dialog and the picture-book export alike:
// the voices' samples, a voice for each character found (given as they are found), and the list
// of characters, each with their lines, colour and voice. `prefix` names each place's classes and
// test ids ("audiobook", "pbx").
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { ttsSynthesize, type VoiceInfo } from "../../bridge/commands";
import { assignColors, assignVoices, type CastDoc } from "../../shared/speech/cast";
import { SamplePlayer, sampleFace, type SampleState } from "../../shared/speech/samplePlayer";

/** A button per voice that plays `text` in it, one voice at a time; the player closes with the component. */
export function useVoiceSamples(text: string, rate: number, voices: readonly VoiceInfo[], prefix: string) {
  const [samples, setSamples] = useState<Record<string, SampleState>>({});
  const player = useMemo(
    () => new SamplePlayer((voice) => ttsSynthesize({ text, voice, engine: "natural" }), rate, (voice, st) => voice && setSamples((s) => ({ ...s, [voice]: st }))),
    [text, rate],
  );
  useEffect(() => () => player.close(), [player]);
  const label = (id: string) => voices.find((v) => v.id === id)?.label ?? id;
  return (id: string) => (
    <button
      type="button"
      className={`btn btn--ghost ${prefix}-hear`}
      title={`Hear ${label(id)}`}
      aria-label={`Hear ${label(id)}`}
      data-testid={`${prefix}-hear-${id}`}
      onClick={() => void player.toggle(id)}
    >
      {sampleFace(samples[id] ?? "idle")}
    </button>
  );
}

const same = (a: Record<string, string>, b: Record<string, string>) => Object.keys(a).length === Object.keys(b).length && Object.keys(a).every((k) => a[k] === b[k]);

/** In cast mode, characters without a voice or a colour get one as they are found; `apply` stores them. */
export function useCastAssignment(
  castMode: boolean,
  characters: readonly string[],
  doc: CastDoc,
  narrator: string,
  voiceIds: readonly string[],
  apply: (voices: Record<string, string>, colors: Record<string, string>) => void,
) {
  const position = useRef(0);
  const applyNow = useRef(apply);
  applyNow.current = apply;
  useEffect(() => {
    if (!castMode) return;
    const given = assignVoices(characters, doc.voices, narrator, voiceIds, position.current);
    const colors = assignColors(characters, doc.colors);
    if (same(given.voices, doc.voices) && same(colors, doc.colors)) return;
    position.current = given.position;
    applyNow.current(given.voices, colors);
  }, [castMode, characters, narrator, voiceIds, doc.voices, doc.colors]);
}

export function VoiceOptions({ voices }: { voices: readonly VoiceInfo[] }) {
  return (
    <>
      {voices.map((v) => (
        <option key={v.id} value={v.id}>
          {v.label}
        </option>
      ))}
    </>
  );
}

/** The characters found, each with a swatch of their colour, their lines and their voice (or the narrator's). */
export function CastVoiceList({ prefix, characters, counts, doc, voices, hear, onVoice }: {
  prefix: string;
  characters: readonly string[];
  counts: ReadonlyMap<string, number>;
  doc: CastDoc;
  voices: readonly VoiceInfo[];
  hear: (voice: string) => ReactNode;
  onVoice: (character: string, voice: string) => void;
}) {
  return (
    <ul className={`${prefix}-cast-list`}>
      {characters.map((c) => (
        <li key={c} data-testid={`${prefix}-cast-row`} data-name={c}>
          <span className={`${prefix}-swatch`} style={{ background: doc.colors[c] }} aria-hidden />
          <span className={`${prefix}-cast-name`}>{c}</span> <span className="muted">{`${counts.get(c) ?? 0} lines`}</span>{" "}
          <select value={doc.voices[c] ?? ""} aria-label={`Voice of ${c}`} data-testid={`${prefix}-voice-of-${c}`} onChange={(e) => onVoice(c, e.target.value)}>
            <option value="">Narrator's voice</option>
            <VoiceOptions voices={voices} />
          </select>
          {doc.voices[c] ? hear(doc.voices[c]) : null}
        </li>
      ))}
    </ul>
  );
}
