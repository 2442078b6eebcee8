// The picture-book editor's "Tools" menu (the reading voice) and its guide and quick settings,
// the same pop-over the manuscript's toolbar ends with.
import { useEffect, useRef, useState } from "react";
import { useOutsideClose } from "../../../shared/useOutsideClose";
import { GettingAround, GuidePopover } from "../../../shared/GuidePopover";
import { OPEN_VOICE_EVENT, QuickSettings, ReadAloudPopover } from "../../editor/guide";

export function PictureBookTools() {
  const [menu, setMenu] = useState(false);
  const [voice, setVoice] = useState(false);
  const btn = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLDivElement>(null);
  useOutsideClose(list, () => setMenu(false), btn);
  // "Reading voice…" here, or from anywhere else, opens the reading-voice menu.
  useEffect(() => {
    const open = () => setVoice(true);
    window.addEventListener(OPEN_VOICE_EVENT, open);
    return () => window.removeEventListener(OPEN_VOICE_EVENT, open);
  }, []);
  return (
    <span className="pb-menu-wrap">
      <button ref={btn} type="button" className="btn btn--small" data-testid="pb-tools-menu" aria-haspopup="menu" aria-expanded={menu} onClick={() => setMenu(!menu)}>
        Tools ▾
      </button>
      {menu ? (
        <div ref={list} className="vn-menu pb-menu" role="menu" data-testid="pb-tools-list">
          <button
            type="button"
            role="menuitem"
            data-testid="pb-reading-voice"
            onClick={() => {
              setMenu(false);
              window.dispatchEvent(new Event(OPEN_VOICE_EVENT));
            }}
          >
            Reading voice…
          </button>
        </div>
      ) : null}
      {voice ? <ReadAloudPopover editor={null} onClose={() => setVoice(false)} voiceOnly /> : null}
    </span>
  );
}

export function PictureBookGuide() {
  const [open, setOpen] = useState(false);
  return (
    <GuidePopover open={open} setOpen={setOpen}>
      <GettingAround>
        <li>The Tools menu holds the reading voice</li>
      </GettingAround>
      <section>
        <h4>Quick settings</h4>
        <QuickSettings onLeave={() => setOpen(false)} />
      </section>
    </GuidePopover>
  );
}
