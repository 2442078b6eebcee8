import { useEffect, useRef, useState } from "react";
import { useTour } from "../../stores/tour";
import { MAIN_TOUR } from "../tours/steps";
import { useNavigation } from "../../stores/navigation";
import type { SettingsSection } from "../../stores/actions";
import { useSettings } from "../../stores/settings";
import { bindActions } from "../../stores/actions";
import { THEMES } from "../../shared/theme";
import { TOOLBAR_TOOLS, type ToolbarTool } from "../../stores/prefs";
import { FontsSetting } from "./FontsSetting";
import { HelpSection } from "./HelpSection";
import { BackupSection } from "./BackupSection";
import { CloudAccount } from "../cloud/CloudAccount";

const SECTIONS: { id: SettingsSection; label: string }[] = [
  { id: "appearance", label: "Appearance" },
  { id: "writing", label: "Writing" },
  { id: "backup", label: "Backup" },
  { id: "cloud", label: "Vernaco Cloud" },
  { id: "help", label: "Help & tutorials" },
];

const TOOL_LABELS: Record<ToolbarTool, string> = {
  find: "Find & Replace",
  analyze: "Analyze Document",
  timer: "Timer",
  focus: "Focus mode",
  dictate: "Dictate",
  readAloud: "Read aloud",
  notes: "Notes",
};

function Choices<T extends string>({ value, options, onChange, testid, tourId }: { value: T; options: [T, string][]; onChange: (v: T) => void; testid: string; tourId?: string }) {
  return (
    <div className="choices" role="group" data-testid={testid} data-tour-id={tourId}>
      {options.map(([id, label]) => (
        <button key={id} type="button" className="choice" aria-pressed={value === id} data-value={id} onClick={() => onChange(id)}>
          {label}
        </button>
      ))}
    </div>
  );
}

function Setting({ title, hint, children }: { title: string; hint?: string; children: React.ReactNode }) {
  return (
    <div className="setting">
      <div className="setting-title">{title}</div>
      {hint ? <div className="setting-hint">{hint}</div> : null}
      {children}
    </div>
  );
}

function AppearanceSection() {
  const s = useSettings();
  return (
    <>
      <Setting title="Theme" hint="Changes apply immediately.">
        <Choices testid="setting-theme" tourId="settings-theme-select" value={s.theme} options={THEMES.map((t) => [t.id, t.label])} onChange={s.setTheme} />
      </Setting>
      <Setting title="Home screen buttons">
        <Choices
          testid="setting-home-buttons"
          value={s.homeButtons}
          options={[
            ["mixed", "Icons and words"],
            ["icons", "Icons"],
            ["text", "Words"],
          ]}
          onChange={s.setHomeButtons}
        />
      </Setting>
      <Setting title="Writing stats" hint="Your streak and words per day, shown on the home screen.">
        <Choices
          testid="setting-stats"
          value={s.statsDisplay}
          options={[
            ["header", "In the header"],
            ["corner", "Top-right corner"],
            ["off", "Off"],
          ]}
          onChange={s.setStatsDisplay}
        />
      </Setting>
      <Setting title="Animations">
        <Choices
          testid="setting-motion"
          value={s.motion}
          options={[
            ["system", "Follow my computer"],
            ["full", "Always on"],
            ["reduced", "Reduced"],
          ]}
          onChange={s.setMotion}
        />
      </Setting>
      <FontsSetting />
    </>
  );
}

function WritingSection() {
  const s = useSettings();
  const [name, setName] = useState(s.authorName);
  useEffect(() => setName(s.authorName), [s.authorName]);
  return (
    <>
      <Setting title="Spell-check language" hint="Applies the next time you open a book.">
        <Choices
          testid="setting-spellcheck"
          value={s.spellLocale}
          options={[
            ["en_US", "English (US)"],
            ["en_GB", "English (UK)"],
          ]}
          onChange={s.setSpellLocale}
        />
      </Setting>
      <Setting title="Your name" hint="Put on your suggestions and comments.">
        <input
          data-testid="setting-author-name"
          value={name}
          onChange={(e) => setName(e.target.value)}
          onBlur={() => {
            s.setAuthorName(name);
            setName(useSettings.getState().authorName);
          }}
          aria-label="Your name"
        />
      </Setting>
      <Setting title="Editor toolbar" hint="Keep these on the toolbar">
        <div data-testid="setting-toolbar-pins">
          {TOOLBAR_TOOLS.map((t) => (
            <label className="check" key={t}>
              <input type="checkbox" checked={s.toolbarPins[t]} data-tool={t} onChange={(e) => s.setToolbarPin(t, e.target.checked)} />
              {TOOL_LABELS[t]}
            </label>
          ))}
        </div>
      </Setting>
    </>
  );
}

function CloudSection() {
  return (
    <Setting title="Vernaco Cloud">
      <CloudAccount />
    </Setting>
  );
}

export default function SettingsScreen({ section }: { section?: SettingsSection }) {
  const goHome = useNavigation((s) => s.goHome);
  const [current, setCurrent] = useState<SettingsSection>(section === "backup" || section === "cloud" ? section : "appearance");
  const [flash, setFlash] = useState(false);
  const body = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (section !== "backup" && section !== "cloud") return;
    setCurrent(section);
    const t = setTimeout(() => {
      body.current?.scrollIntoView({ block: "start", behavior: "smooth" });
      setFlash(true);
      setTimeout(() => setFlash(false), 900);
    }, 280);
    return () => clearTimeout(t);
  }, [section]);

  // The guided tour moves the screen to the section it talks about.
  const tourStep = useTour((t) => (t.active && t.tourId === "main" ? (MAIN_TOUR[t.stepIndex]?.id ?? null) : null));
  useEffect(() => {
    if (tourStep === "themes") setCurrent("appearance");
    else if (tourStep === "finish") setCurrent("help");
  }, [tourStep]);
  useEffect(
    () =>
      bindActions({
        "settings:tour-step": ({ step }) => {
          if (step === "themes") setCurrent("appearance");
          else if (step === "finish") setCurrent("help");
        },
      }),
    [],
  );

  return (
    <div className="page" data-testid="screen-settings">
      <header className="page-header" data-window-drag>
        <button type="button" className="btn btn--ghost" onClick={goHome} data-testid="go-home">
          ← Home
        </button>
        <h1>Settings</h1>
      </header>
      <div className="settings">
        <nav className="settings-nav" aria-label="Settings sections">
          {SECTIONS.map((s) => (
            <button key={s.id} type="button" aria-current={current === s.id} data-testid={`settings-nav-${s.id}`} onClick={() => setCurrent(s.id)}>
              {s.label}
            </button>
          ))}
        </nav>
        <div className="settings-body">
          <div ref={body} className={`settings-section${flash ? " settings-section--flash" : ""}`} data-testid={`settings-section-${current}`}>
            <h2>{SECTIONS.find((s) => s.id === current)?.label}</h2>
            {current === "appearance" ? <AppearanceSection /> : null}
            {current === "writing" ? <WritingSection /> : null}
            {current === "backup" ? <BackupSection /> : null}
            {current === "cloud" ? <CloudSection /> : null}
            {current === "help" ? <HelpSection /> : null}
          </div>
        </div>
      </div>
    </div>
  );
}
