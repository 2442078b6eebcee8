// Plays a video plan in the dialog: frames drawn on a canvas with the narration, from a chosen place.
import { useEffect, useRef, useState } from "react";
import type { VideoPlan } from "./videoFrame";
import { narrationSource } from "./recordVideo";

const clockText = (s: number) => `${Math.floor(s / 60)}:${String(Math.floor(s % 60)).padStart(2, "0")}`;

export function VideoPreview({ plan, drawer }: { plan: VideoPlan; drawer: (p: VideoPlan) => { canvas: HTMLCanvasElement; draw(t: number): void; release(): void } }) {
  const host = useRef<HTMLDivElement>(null);
  const frames = useRef<ReturnType<typeof drawer> | null>(null);
  const audio = useRef<{ ctx: AudioContext; source: AudioBufferSourceNode; from: number; at: number } | null>(null);
  const [pos, setPos] = useState(0);
  const [playing, setPlaying] = useState(false);

  useEffect(() => {
    const f = drawer(plan);
    frames.current = f;
    f.canvas.style.width = "100%";
    f.canvas.dataset.testid = "pbx-player";
    host.current?.appendChild(f.canvas);
    f.draw(0);
    return () => {
      stopAudio();
      f.canvas.remove();
      f.release();
    };
  }, [plan, drawer]);

  function stopAudio() {
    const a = audio.current;
    audio.current = null;
    if (a) {
      a.source.stop();
      void a.ctx.close();
    }
  }

  useEffect(() => {
    if (!playing) return;
    let raf = 0;
    const tick = () => {
      const a = audio.current;
      if (!a) return;
      const t = a.from + (a.ctx.currentTime - a.at);
      if (t >= plan.duration) {
        setPos(plan.duration);
        setPlaying(false);
        stopAudio();
        return;
      }
      frames.current?.draw(t);
      setPos(t);
      raf = requestAnimationFrame(tick);
    };
    raf = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(raf);
  }, [playing, plan.duration]);

  function play(from: number) {
    stopAudio();
    const ctx = new AudioContext({ sampleRate: plan.rate });
    const source = narrationSource(ctx, plan);
    source.connect(ctx.destination);
    source.start(0, Math.min(from, plan.duration));
    audio.current = { ctx, source, from, at: ctx.currentTime };
    setPlaying(true);
  }

  const ended = pos >= plan.duration - 0.01;
  return (
    <div className="pbx-preview" data-testid="pbx-preview-player">
      <div ref={host} />
      <div className="row">
        <button
          type="button"
          className="btn"
          data-testid="pbx-play"
          onClick={() => {
            if (playing) {
              stopAudio();
              setPlaying(false);
            } else play(ended ? 0 : pos);
          }}
        >
          {playing ? "Pause" : ended ? "Replay" : "Play"}
        </button>
        <input
          type="range"
          min={0}
          max={plan.duration}
          step={0.05}
          value={pos}
          aria-label="Position"
          onChange={(e) => {
            const t = Number(e.target.value);
            setPos(t);
            frames.current?.draw(t);
            if (playing) play(t);
          }}
        />
        <span className="muted" data-testid="pbx-time">
          {clockText(pos)} / {clockText(plan.duration)}
        </span>
      </div>
    </div>
  );
}
