// The quick settings every guide pop-over ends with: theme, animations, the way to all the
// settings and, where this installation can dictate, the folded dictation guide.
import { MOTION_PREFS, THEMES, type MotionPref } from "../../shared/theme";
import { useSettings } from "../../stores/settings";
import { runAction } from "../../stores/actions";
import { DictationGuide } from "../dictation/DictationGuide";

const MOTION_LABEL: Record<MotionPref, string> = { system: "Follow my computer", full: "Always on", reduced: "Reduced" };

export function QuickSettings({ onLeave }: { onLeave: () => void }) {
  const settings = useSettings();
  return (
    <>
      <label>
        Theme{" "}
        <select value={settings.theme} onChange={(e) => settings.setTheme(e.target.value as typeof settings.theme)}>
          {THEMES.map((t) => (
            <option key={t.id} value={t.id}>
              {t.label}
            </option>
          ))}
        </select>
      </label>
      <label>
        Animations{" "}
        <select value={settings.motion} onChange={(e) => settings.setMotion(e.target.value as MotionPref)}>
          {MOTION_PREFS.map((m) => (
            <option key={m} value={m}>
              {MOTION_LABEL[m]}
            </option>
          ))}
        </select>
      </label>
      <button
        type="button"
        className="vn-link"
        onClick={() => {
          onLeave();
          runAction("root:settings");
        }}
      >
        All settings…
      </button>
      <DictationGuide />
    </>
  );
}
