// The toolbar above the manuscript: tabs of tools (three for fiction, six for non-fiction), folding,
// a compact form on narrow windows, pinned tools, the tool search (Ctrl+/), the page zoom and the
// guide and quick settings pop-over.
import { useCallback, useEffect, useReducer, useRef, useState, useSyncExternalStore } from "react";
import { useKeepInWindow } from "../../shared/keepInWindow";
import type { Editor } from "@tiptap/core";
import {
  noteRecentEmoji,
  noteRecentSymbol,
  readPageView,
  readRecentEmoji,
  readRecentSymbols,
  readRibbonFolded,
  readRibbonTab,
  writePageView,
  writeRibbonFolded,
  writeRibbonTab,
  type ToolbarTool,
} from "../../stores/prefs";
import { useSettings } from "../../stores/settings";
import { useOverlays } from "../../stores/overlays";
import { runAction } from "../../stores/actions";
import { ReadAloudPopover } from "./ReadAloudPopover";
import { readAloud } from "./readAloud";
import { manuscriptDictation } from "../dictation/session";
import { QuickSettings } from "./QuickSettings";
import { ToolIcon } from "../../shared/icons";
import type { SchemaKind } from "../../document/schema";
import { NUMBERING_CHOICES, numberingLabel, sameNumbering, type ListNumbering } from "../../document/listNumbering";
import type { EditingMode } from "./types";
import { PagePanels, type PagePanelsProps } from "./page/PagePanels";
import { PANEL_TAB } from "./page/tools";
import { BookPageGuide } from "./page/BookPageGuide";
import { useTour } from "../../stores/tour";
import {
  EMOJI,
  HIGHLIGHTS,
  parseListStart,
  parseTextSize,
  setColourMark,
  setTextSize,
  TEXT_SIZES,
  TEXT_COLOURS,
  OPEN_VOICE_EVENT,
  PIN_TOOLS,
  searchTools,
  setListStart,
  setListNumbering,
  listNumberingAt,
  SYMBOLS,
  TABS,
  tabsFor,
  toolsFor,
  usable,
} from "./tools";
import type { PagePanel, PickerName, TabId, Tool, ToolContext } from "./toolTypes";
import { useOutsideClose } from "../../shared/useOutsideClose";
import { GettingAround, GuidePopover } from "../../shared/GuidePopover";
import { readAttr } from "../../document/attrValues";

export const COMPACT_BELOW_PX = 720;

export interface EditorToolbarProps {
  editor: Editor | null;
  kind: SchemaKind;
  mode: EditingMode;
  zoom: number;
  onZoom: (zoom: number) => void;
  onOpenHistory: () => void;
  onAddComment?: () => void;
  /** The chapter opener tool: whether the page starts its chapter, and showing its fields. */
  opener?: ToolContext["opener"];
  onOpenChanges?: () => void;
  onToggleNotes?: () => void;
  notesOpen?: boolean;
  onToggleAnalysis?: () => void;
  analysisOn?: boolean;
  /** What the page tools' panels need of the book (none: the page tools are not offered). */
  page?: Pick<PagePanelsProps, "folderName" | "document" | "changeDocument">;
}


function useWindowWidth(): number {
  const [w, setW] = useState(() => window.innerWidth);
  useEffect(() => {
    const on = () => setW(window.innerWidth);
    window.addEventListener("resize", on);
    return () => window.removeEventListener("resize", on);
  }, []);
  return w;
}

/**
 * Re-renders after a transaction only when what the toolbar shows of the editor changed (each
 * shown tool usable, on or waiting, the editor editable): typing a letter changes none of it,
 * and drawing the whole toolbar again on every key cost the page its frame. While a picker, panel
 * or the tool search is open, every transaction re-renders, as they read the editor themselves.
 */
function useEditorTick(editor: Editor | null, shown: { current: () => string }, every: boolean) {
  const [, tick] = useReducer((n: number) => n + 1, 0);
  const last = useRef("");
  const everyRef = useRef(every);
  everyRef.current = every;
  last.current = shown.current();
  useEffect(() => {
    if (!editor) return;
    const on = () => {
      if (editor.isDestroyed) return;
      const now = shown.current();
      if (!everyRef.current && now === last.current) return;
      last.current = now;
      tick();
    };
    editor.on("transaction", on);
    return () => {
      editor.off("transaction", on);
    };
  }, [editor, shown]);
}

export function EditorToolbar(props: EditorToolbarProps) {
  const { editor, kind, mode } = props;
  const tabs = tabsFor(kind);
  const [tab, setTabRaw] = useState<TabId>(() => {
    const stored = readRibbonTab(kind) as TabId | null;
    return stored && tabs.includes(stored) ? stored : tabs[0];
  });
  const [folded, setFoldedRaw] = useState(readRibbonFolded);
  const [search, setSearch] = useState(false);
  const [guide, setGuide] = useState(false);
  const [picker, setPicker] = useState<PickerName | null>(null);
  const [panel, setPanel] = useState<PagePanel | null>(null);
  // The Read aloud button shows whether reading runs, also with its popover closed.
  useSyncExternalStore(
    (fn) => readAloud.subscribe(fn),
    () => readAloud.state.phase !== "idle",
  );
  // Dictating holds Read aloud back, and the other way round.
  useSyncExternalStore(
    (fn) => manuscriptDictation.subscribe(fn),
    () => manuscriptDictation.active,
  );
  const closeReadAloud = useCallback(() => setPicker((p) => (p === "readAloud" ? null : p)), []);
  const closeVoice = useCallback(() => setPicker((p) => (p === "voice" ? null : p)), []);
  const pins = useSettings((s) => s.toolbarPins);
  // During a guided tour every tool counts as pinned, so the tools its steps point to are there.
  const touring = useTour((s) => s.active);
  // A double click arrives after two clicks (the first unfolds): it toggles from the state before them.
  const foldedAtFirstClick = useRef(folded);
  const compact = useWindowWidth() < COMPACT_BELOW_PX;

  // A book of another kind may have left a tab this one lacks.
  const shownTab = tabs.includes(tab) ? tab : tabs[0];

  const setTab = (t: TabId) => {
    setTabRaw(t);
    writeRibbonTab(kind, t);
  };
  const setFolded = (f: boolean) => {
    setFoldedRaw(f);
    writeRibbonFolded(f);
  };

  const ctx: ToolContext = {
    editor,
    kind,
    readOnly: mode === "viewing" || !editor?.isEditable,
    openHistory: props.onOpenHistory,
    addComment: props.onAddComment,
    opener: props.opener,
    openChanges: props.onOpenChanges,
    toggleNotes: props.onToggleNotes,
    notesOpen: props.notesOpen,
    toggleAnalysis: props.onToggleAnalysis,
    analysisOn: props.analysisOn,
    openPage: props.page
      ? (name) => {
          setTab(PANEL_TAB[name]);
          if (folded) setFolded(false);
          setPicker(null);
          setPanel(name);
        }
      : undefined,
    openPicker: (name) => {
      setTab(name === "listStart" || name === "listNumbering" ? "home" : name === "textColor" || name === "highlight" || name === "textSize" ? "text" : name === "readAloud" || name === "voice" ? "tools" : "insert");
      if (folded) setFolded(false);
      // The read-aloud button opens and closes its popover.
      setPicker((p) => (name === "readAloud" && p === name ? null : name));
    },
  };
  const tools = toolsFor(kind);

  const useTool = (t: Tool) => {
    if (!usable(t, ctx)) return;
    t.run(ctx);
  };

  // "Reading voice" (here or in another screen's menu) opens the reading-voice menu.
  useEffect(() => {
    const open = () => {
      setTab("tools");
      setFolded(false);
      setPicker("voice");
    };
    window.addEventListener(OPEN_VOICE_EVENT, open);
    return () => window.removeEventListener(OPEN_VOICE_EVENT, open);
  });

  // Ctrl+/ opens the tool search (not while a dialog is open); it closes the command palette.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "/" && (e.ctrlKey || e.metaKey) && !e.altKey) {
        if (document.querySelector("[role=dialog][aria-modal=true]:not(.vn-tool-search)")) return;
        e.preventDefault();
        useOverlays.getState().set({ palette: false });
        setSearch(true);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const pinned = PIN_TOOLS.filter((p) => touring || pins[p.pin as ToolbarTool]);
  const tabTools = tools.filter((t) => t.tab === shownTab && !t.pinOnly);
  const shownTools = [...tabTools, ...pinned.flatMap((p) => tools.filter((t) => t.id === p.tool))];
  const shown = useRef<() => string>(() => "");
  shown.current = () =>
    `${editor && !editor.isDestroyed && editor.isEditable}|` +
    shownTools
      .map((t) => {
        const can = usable(t, ctx);
        return `${can ? 1 : 0}${t.active?.(ctx) ? 1 : 0}${can ? "" : (t.blocked?.(ctx) ?? "")}`;
      })
      .join("|");
  useEditorTick(editor, shown, picker !== null || panel !== null || search);

  return (
    <div className={`vn-toolbar${compact ? " vn-compact" : ""}${folded ? " vn-folded" : ""}`} data-testid="editor-toolbar" data-tour-id="editor-toolbar" data-tab={shownTab} data-folded={folded}>
      <div className="vn-toolbar-tabs" role="tablist">
        {tabs.map((id) => {
          const info = TABS.find((t) => t.id === id)!;
          return (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={id === shownTab}
              data-testid={`toolbar-tab-${id}`}
              className={id === shownTab ? "vn-tab vn-tab-on" : "vn-tab"}
              title={info.tooltip}
              onClick={(e) => {
                if (e.detail <= 1) foldedAtFirstClick.current = folded;
                setTab(id);
                if (folded) setFolded(false);
              }}
              onDoubleClick={() => setFolded(!foldedAtFirstClick.current)}
            >
              {info.label}
            </button>
          );
        })}
        <span className="vn-toolbar-spacer" />
        <div className="vn-zoom" data-testid="editor-zoom" data-value={props.zoom} title="Page zoom (Ctrl + +, Ctrl + −, Ctrl + 0)">
          <button type="button" aria-label="Zoom out" title="Zoom out (Ctrl + −)" onClick={() => props.onZoom(props.zoom - 10)}>
            −
          </button>
          <span className="vn-zoom-value">{props.zoom}%</span>
          <button type="button" aria-label="Zoom in" title="Zoom in (Ctrl + +)" onClick={() => props.onZoom(props.zoom + 10)}>
            +
          </button>
        </div>
        <GuideButton open={guide} setOpen={setGuide} kind={kind} page={props.page} />
      </div>
      {!folded && (
        <div className="vn-toolbar-tools" role="toolbar" data-testid="toolbar-tools">
          {tabTools.length === 0 && pinned.length === 0 && <span className="vn-toolbar-empty">No tools here yet.</span>}
          {tabTools.map((t) => (
            <ToolButton key={t.id} tool={t} ctx={ctx} compact={compact} onUse={useTool} />
          ))}
          {pinned.length > 0 && <span className="vn-toolbar-sep" />}
          {pinned
            .filter((p) => !tabTools.some((t) => t.id === p.pin || t.id === p.tool))
            .map((p) => {
              const tool = p.tool ? tools.find((t) => t.id === p.tool) : undefined;
              if (p.tool) return tool ? <ToolButton key={p.pin} tool={tool} ctx={ctx} compact={compact} onUse={useTool} testid={`toolbar-pin-${p.pin}`} /> : null;
              return (
              <button
                key={p.pin}
                type="button"
                className="vn-tool"
                data-testid={`toolbar-pin-${p.pin}`}
                data-tour-id={TOUR_TARGETS[p.pin]}
                title={p.hint}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => p.action && void runAction(p.action)}
              >
                <span className="vn-tool-icon"><ToolIcon icon={p.icon} /></span>
                {!compact && <span className="vn-tool-label">{p.label}</span>}
              </button>
              );
            })}
        </div>
      )}
      {picker === "listStart" && !folded && editor && (
        <ListStartDialog
          initial={listStartAt(editor)}
          onClose={() => setPicker(null)}
          onSave={(n) => {
            setListStart(editor, n);
            setPicker(null);
          }}
        />
      )}
      {picker === "listNumbering" && !folded && editor && (
        <ListNumberingPicker
          current={listNumberingAt(editor)}
          onClose={() => setPicker(null)}
          onPick={(n) => {
            setListNumbering(editor, n);
            setPicker(null);
          }}
        />
      )}
      {(picker === "textColor" || picker === "highlight") && !folded && editor && (
        <ColourPicker
          name={picker}
          onClose={() => setPicker(null)}
          onPick={(c) => {
            setColourMark(editor, picker, c);
            setPicker(null);
          }}
        />
      )}
      {picker === "textSize" && !folded && editor && (
        <SizePicker
          initial={Number(editor.getAttributes("textSize").size) || null}
          onClose={() => setPicker(null)}
          onPick={(n) => {
            setTextSize(editor, n);
            setPicker(null);
          }}
        />
      )}
      {(picker === "symbols" || picker === "emoji") && !folded && (
        <Picker
          name={picker}
          onClose={() => setPicker(null)}
          onPick={(item) => {
            if (picker === "emoji") noteRecentEmoji(item);
            else noteRecentSymbol(item);
            editor?.chain().focus().insertContent(item).run();
          }}
        />
      )}
      {picker === "readAloud" && !folded && <ReadAloudPopover editor={editor} onClose={closeReadAloud} />}
      {picker === "voice" && !folded && <ReadAloudPopover editor={editor} onClose={closeVoice} voiceOnly />}
      {panel && !folded && editor && props.page && <PagePanels editor={editor} panel={panel} {...props.page} onClose={() => setPanel(null)} />}
      {search && (
        <ToolSearch
          tools={tools}
          ctx={ctx}
          onClose={() => setSearch(false)}
          onChoose={(t) => {
            setSearch(false);
            if (folded) setFolded(false);
            if (t.tab !== shownTab && tabs.includes(t.tab)) setTab(t.tab);
            // The tool's own control opens once its tab is shown.
            setTimeout(() => useTool(t), 60);
          }}
        />
      )}
    </div>
  );
}

// The toolbar elements the guided tour points to, by tool or pin id.
const TOUR_TARGETS: Record<string, string | undefined> = {
  dictate: "editor-toolbar-dictate",
  readAloud: "editor-toolbar-read-aloud",
  analyze: "editor-toolbar-analyze",
  focus: "editor-toolbar-focus",
};

function ToolButton({ tool, ctx, compact, onUse, testid }: { tool: Tool; ctx: ToolContext; compact: boolean; onUse: (t: Tool) => void; testid?: string }) {
  const can = usable(tool, ctx);
  const on = !!tool.active?.(ctx);
  const title = [tool.label, tool.hint, tool.shortcut ? `(${tool.shortcut})` : ""].filter(Boolean).join(" — ");
  const waitsFor = can ? null : tool.blocked?.(ctx) ?? null;
  return (
    <button
      type="button"
      className={on ? "vn-tool vn-tool-on" : "vn-tool"}
      data-testid={testid ?? `tool-${tool.id}`}
      data-tour-id={TOUR_TARGETS[tool.id]}
      aria-pressed={tool.active ? on : undefined}
      disabled={!can}
      title={waitsFor ?? (!can && ["letter", "texts", "apart", "poem", "song"].includes(tool.id) ? "Not inside code or a title" : title)}
      // Keep the editor's selection: the tool acts on it.
      onMouseDown={(e) => e.preventDefault()}
      onClick={() => onUse(tool)}
    >
      <span className="vn-tool-icon"><ToolIcon icon={tool.icon} /></span>
      {!compact && <span className="vn-tool-label">{tool.label}</span>}
    </button>
  );
}

function Picker({ name, onPick, onClose }: { name: "symbols" | "emoji"; onPick: (s: string) => void; onClose: () => void }) {
  const [recent, setRecent] = useState(() => (name === "emoji" ? readRecentEmoji() : readRecentSymbols()));
  const items = name === "emoji" ? EMOJI : SYMBOLS;
  const ref = useRef<HTMLDivElement>(null);
  useOutsideClose(ref, onClose);
  useKeepInWindow(ref);
  const pick = (s: string) => {
    onPick(s);
    setRecent(name === "emoji" ? readRecentEmoji() : readRecentSymbols());
  };
  return (
    <div className="vn-picker" ref={ref} data-testid={`picker-${name}`} role="dialog" aria-label={name === "emoji" ? "Emoji" : "Symbols"}>
      {recent.length > 0 && (
        <div className="vn-picker-row" data-testid="picker-recent">
          {recent.map((s) => (
            <button key={`r${s}`} type="button" onMouseDown={(e) => e.preventDefault()} onClick={() => pick(s)}>
              {s}
            </button>
          ))}
        </div>
      )}
      <div className="vn-picker-grid">
        {items.map((s) => (
          <button key={s} type="button" onMouseDown={(e) => e.preventDefault()} onClick={() => pick(s)}>
            {s}
          </button>
        ))}
      </div>
    </div>
  );
}

function ColourPicker({ name, onPick, onClose }: { name: "textColor" | "highlight"; onPick: (c: string | null) => void; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useOutsideClose(ref, onClose);
  useKeepInWindow(ref);
  const colours = name === "textColor" ? TEXT_COLOURS : HIGHLIGHTS;
  return (
    <div className="vn-picker vn-colours" ref={ref} data-testid={`picker-${name}`} role="dialog" aria-label={name === "textColor" ? "Text colour" : "Highlight"}>
      {colours.map((c) => (
        <button key={c} type="button" data-colour={c} title={c} aria-label={c} style={{ background: c }} onMouseDown={(e) => e.preventDefault()} onClick={() => onPick(c)} />
      ))}
      <button type="button" className="vn-colour-none" data-colour="none" onMouseDown={(e) => e.preventDefault()} onClick={() => onPick(null)}>
        {name === "textColor" ? "Usual colour" : "No highlight"}
      </button>
    </div>
  );
}

function SizePicker({ initial, onPick, onClose }: { initial: number | null; onPick: (n: number | null) => void; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  const [text, setText] = useState(initial === null ? "" : String(initial));
  useOutsideClose(ref, onClose);
  useKeepInWindow(ref);
  const value = parseTextSize(text);
  return (
    <div className="vn-picker vn-sizes" ref={ref} data-testid="picker-textSize" role="dialog" aria-label="Text size">
      <div className="vn-sizes-list">
        {TEXT_SIZES.map((n) => (
          <button key={n} type="button" data-size={n} className={n === initial ? "vn-on" : ""} onMouseDown={(e) => e.preventDefault()} onClick={() => onPick(n)}>
            {n}
          </button>
        ))}
      </div>
      <label>
        Points{" "}
        <input
          inputMode="decimal"
          data-testid="text-size-input"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && value !== null) {
              e.preventDefault();
              onPick(value);
            }
          }}
        />
      </label>
      <button type="button" className="vn-colour-none" data-size="none" onMouseDown={(e) => e.preventDefault()} onClick={() => onPick(null)}>
        Usual size
      </button>
    </div>
  );
}

/** The first number of the numbered list around the cursor. */
function listStartAt(editor: Editor): number {
  const { $from } = editor.state.selection;
  for (let d = $from.depth; d > 0; d--) {
    const n = $from.node(d);
    if (n.type.name === "orderedList") return readAttr("orderedList", "start", n.attrs.start) as number;
  }
  return 1;
}

function ListNumberingPicker({ current, onPick, onClose }: { current: ListNumbering; onPick: (n: ListNumbering) => void; onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useOutsideClose(ref, onClose);
  useKeepInWindow(ref);
  return (
    <div className="vn-picker vn-list-numbering" ref={ref} data-testid="list-numbering" role="dialog" aria-label="List Numbering">
      <h4>List Numbering</h4>
      {NUMBERING_CHOICES.map((n) => {
        const label = numberingLabel(n);
        return (
          <button key={label} type="button" data-numbering={label} aria-pressed={sameNumbering(n, current)} onMouseDown={(e) => e.preventDefault()} onClick={() => onPick(n)}>
            {label}
          </button>
        );
      })}
    </div>
  );
}

function ListStartDialog({ initial, onSave, onClose }: { initial: number; onSave: (n: number) => void; onClose: () => void }) {
  const [text, setText] = useState(String(initial));
  const ref = useRef<HTMLDivElement>(null);
  useOutsideClose(ref, onClose);
  useKeepInWindow(ref);
  const value = parseListStart(text);
  const save = () => value !== null && onSave(value);
  return (
    <div className="vn-picker vn-list-start" ref={ref} data-testid="list-start" role="dialog" aria-label="Start the List At">
      <h4>Start the List At</h4>
      <label>
        First number{" "}
        <input
          autoFocus
          inputMode="numeric"
          data-testid="list-start-input"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              save();
            }
          }}
        />
      </label>
      <button type="button" className="vn-list-start-save" data-testid="list-start-save" disabled={value === null} onClick={save}>
        Save
      </button>
    </div>
  );
}

function ToolSearch({ tools, ctx, onChoose, onClose }: { tools: Tool[]; ctx: ToolContext; onChoose: (t: Tool) => void; onClose: () => void }) {
  const [query, setQuery] = useState("");
  const [index, setIndex] = useState(0);
  const list = searchTools(tools, query, ctx);
  const boxRef = useRef<HTMLDivElement>(null);
  useKeepInWindow(boxRef);
  useOutsideClose(boxRef, onClose);
  const choose = (i: number) => {
    const hit = list[i];
    if (hit && hit.usable) onChoose(hit.tool);
  };
  return (
    <div className="vn-tool-search" role="dialog" aria-modal="true" aria-label="Find a tool" data-testid="tool-search" ref={boxRef}>
      <input
        autoFocus
        placeholder="Find a tool: picture, table, footnote…"
        value={query}
        data-testid="tool-search-input"
        onChange={(e) => {
          setQuery(e.target.value);
          setIndex(0);
        }}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown") {
            e.preventDefault();
            setIndex((i) => Math.min(list.length - 1, i + 1));
          } else if (e.key === "ArrowUp") {
            e.preventDefault();
            setIndex((i) => Math.max(0, i - 1));
          } else if (e.key === "Enter") {
            e.preventDefault();
            choose(index);
          } else if (e.key === "Escape") {
            e.preventDefault();
            onClose();
          }
        }}
      />
      <ul>
        {list.map((hit, i) => (
          <li
            key={hit.tool.id}
            data-testid="tool-search-item"
            data-tool={hit.tool.id}
            aria-disabled={!hit.usable}
            className={`${i === index ? "vn-on" : ""}${hit.usable ? "" : " vn-disabled"}`}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => choose(i)}
          >
            <span className="vn-tool-icon"><ToolIcon icon={hit.tool.icon} /></span> {hit.tool.label}
            {(() => {
              const hint = (!hit.usable && hit.tool.blocked?.(ctx)) || hit.tool.hint;
              return hint && <span className="vn-hint"> — {hint}</span>;
            })()}
            <span className="vn-tab-name">{TABS.find((t) => t.id === hit.tool.tab)?.label}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

function GuideButton({ open, setOpen, kind, page }: { open: boolean; setOpen: (v: boolean) => void; kind: SchemaKind; page?: EditorToolbarProps["page"] }) {
  const settings = useSettings();
  const [pageView, setPageView] = useState(readPageView);
  const pageKey = kind === "nonfiction" ? "nonfiction" : "fiction";
  const pinnable: { pin: ToolbarTool; label: string; hint: string }[] = PIN_TOOLS.map((p) => ({ pin: p.pin, label: p.label, hint: p.hint }));
  return (
    <GuidePopover open={open} setOpen={setOpen}>
      <GettingAround>
        <li>Ctrl + / finds a writing tool by name and uses it at the cursor</li>
        <li>Click a tab to open it; double-click folds the tools away</li>
        <li>Click the save clock for earlier versions</li>
      </GettingAround>
      <section>
        <h4>On the toolbar</h4>
        {pinnable.map((p) => (
          <label key={p.pin} className="vn-guide-pin" title={p.hint}>
            <input
              type="checkbox"
              data-tool={p.pin}
              checked={settings.toolbarPins[p.pin]}
              onChange={(e) => settings.setToolbarPin(p.pin, e.target.checked)}
            />
            {p.label} <span className="vn-hint">{p.hint}</span>
          </label>
        ))}
      </section>
      {page && <BookPageGuide folderName={page.folderName} canChange={!!page.changeDocument} />}
      <section>
        <h4>Quick settings</h4>
        <label>
          <input
            type="checkbox"
            checked={pageView[pageKey]}
            onChange={(e) => {
              const next = { ...pageView, [pageKey]: e.target.checked };
              writePageView(next);
              setPageView(next);
            }}
          />
          Separate pages
        </label>
        <QuickSettings onLeave={() => setOpen(false)} />
      </section>
    </GuidePopover>
  );
}
