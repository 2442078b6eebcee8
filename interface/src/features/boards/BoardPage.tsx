// A planning board: the beat board of a fiction book or the key arguments of a non-fiction one.
// Columns come from the manifest (through the book store) plus "Unassigned"; every drop sends
// one reorder call with the cards whose column or place changed.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  DndContext,
  KeyboardSensor,
  PointerSensor,
  closestCorners,
  useDroppable,
  useSensor,
  useSensors,
  type DragEndEvent,
} from "@dnd-kit/core";
import { SortableContext, sortableKeyboardCoordinates, useSortable, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import {
  deleteArgument,
  deleteBeat,
  listArguments,
  listBeats,
  reorderArguments,
  reorderBeats,
  writeArgument,
  writeBeat,
  type ArgumentCard,
  type BeatCard,
  type BoardColumn,
} from "../../bridge/commands";
import { registerPendingSave } from "../../shared/pendingSaves";
import { bookFor, useBook } from "../../stores/book";
import { notify } from "../../stores/notices";
import { newUuid } from "../../shared/ids";
import { DelayedWrite, type WriteState } from "../../shared/delayedWrite";
import {
  UNASSIGNED,
  UNASSIGNED_TITLE,
  applyTemplate,
  boardTags,
  cardsByColumn,
  columnDeletedBody,
  columnsOf,
  deleteColumn,
  filterCards,
  insertColumn,
  moveCard,
  moveCards,
  newArgument,
  newBeat,
  normaliseArgument,
  normaliseBeat,
  restoreRows,
  withColumns,
  type BoardKind,
  type Card,
  type OrderUpdate,
} from "./boardModel";
import { plural } from "../../shared/plural";
import { LIST_OF, readBoardTemplate, templateFromBoard } from "./customTemplates";
import { useCustomTemplates } from "../templates/useCustomTemplates";
import { CustomTemplateMenu } from "../templates/CustomTemplateMenu";
import { builtInTemplates } from "./templates";
import type { BoardTemplate } from "./boardModel";
import "./boards.css";

export const CARD_SAVE_MS = 800;

interface Props {
  folderName: string;
  kind: BoardKind;
}

function backend(folderName: string, kind: BoardKind) {
  return kind === "beats"
    ? {
        list: async () => (await listBeats(folderName)).map(normaliseBeat).filter((c): c is BeatCard => c !== null) as Card[],
        write: (c: Card) => writeBeat(folderName, c as BeatCard),
        remove: (id: string) => deleteBeat(folderName, id),
        reorder: (rows: OrderUpdate[]) => reorderBeats(folderName, rows.map((r) => ({ id: r.id, columnId: r.columnId, boardOrder: r.boardOrder, timelineOrder: r.timelineOrder ?? 0 }))),
      }
    : {
        list: async () => (await listArguments(folderName)).map(normaliseArgument).filter((c): c is ArgumentCard => c !== null) as Card[],
        write: (c: Card) => writeArgument(folderName, c as ArgumentCard),
        remove: (id: string) => deleteArgument(folderName, id),
        reorder: (rows: OrderUpdate[]) => reorderArguments(folderName, rows.map((r) => ({ id: r.id, columnId: r.columnId, boardOrder: r.boardOrder }))),
      };
}

export default function BoardPage({ folderName, kind }: Props) {
  const book = useMemo(() => bookFor(folderName), [folderName]);
  const manifest = useBook(folderName).manifest ?? book.manifest;
  const columns = useMemo(() => columnsOf(manifest, kind), [manifest, kind]);
  const api = useMemo(() => backend(folderName, kind), [folderName, kind]);
  const beats = kind === "beats";
  const [cards, setCardsState] = useState<Card[] | null>(null);
  const cardsRef = useRef<Card[]>([]);
  const setCards = (next: Card[]) => {
    cardsRef.current = next;
    setCardsState(next);
  };
  const [openId, setOpenId] = useState<string | null>(null);
  const [chosen, setChosen] = useState<string[]>([]);
  const [query, setQuery] = useState("");
  const [tagFilter, setTagFilter] = useState<string[]>([]);
  const [saveState, setSaveState] = useState<WriteState>("saved");
  const [templatesOpen, setTemplatesOpen] = useState(false);
  const custom = useCustomTemplates(LIST_OF[kind], readBoardTemplate);
  const writer = useRef<{ id: string; w: DelayedWrite<Card> } | null>(null);

  useEffect(() => {
    let live = true;
    api.list().then(
      (l) => live && setCards(l),
      (e) => {
        if (!live) return;
        setCards([]);
        notify.error("Couldn't load the cards", e);
      },
    );
    return () => {
      live = false;
    };
  }, [api]);

  const flush = () => writer.current?.w.flush() ?? Promise.resolve(true);
  useEffect(
    () =>
      registerPendingSave(async () => {
        if (!(await flush())) throw new Error("A card could not be saved.");
      }),
    [],
  );
  useEffect(() => () => void flush(), []);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") setChosen([]);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const writerFor = (id: string) => {
    if (writer.current?.id !== id) {
      void writer.current?.w.flush();
      writer.current = { id, w: new DelayedWrite<Card>(CARD_SAVE_MS, api.write, (s) => setSaveState(s)) };
    }
    return writer.current.w;
  };

  /** Sends rows in one call; a failure leaves the new order in memory. */
  const sendRows = (rows: OrderUpdate[]) => {
    if (!rows.length) return Promise.resolve();
    return api.reorder(rows).then(
      () => undefined,
      (e) => notify.error("Couldn't save the order", e),
    );
  };

  const saveColumns = (next: BoardColumn[]) => book.update((m) => withColumns(m, kind, next));

  // ---- cards -----------------------------------------------------------------

  const addCard = async (columnKey: string, title?: string) => {
    await flush();
    const list = cardsByColumn(cardsRef.current, columns).get(columnKey) ?? [];
    const col = columnKey === UNASSIGNED ? null : columnKey;
    const timeline = cardsRef.current.reduce((n, c) => Math.max(n, "timelineOrder" in c ? c.timelineOrder + 1 : 0), 0);
    const card: Card = beats ? newBeat(col, list.length, timeline, title || "New beat") : newArgument(col, list.length, title || "New argument");
    try {
      await api.write(card);
    } catch (e) {
      notify.error("Couldn't add the card", e);
      return;
    }
    setCards([...cardsRef.current, card]);
    if (!title) setOpenId(card.id);
  };

  const change = (id: string, patch: Partial<Card>) => {
    const next = cardsRef.current.map((c) => (c.id === id ? ({ ...c, ...patch } as Card) : c));
    setCards(next);
    const card = next.find((c) => c.id === id);
    if (card) writerFor(id).change(card);
  };

  const removeCards = async (ids: string[]) => {
    await flush();
    const gone: Card[] = [];
    for (const id of ids) {
      const card = cardsRef.current.find((c) => c.id === id);
      if (!card) continue;
      try {
        await api.remove(id);
        gone.push(card);
      } catch (e) {
        notify.error("Couldn't delete the card", e);
      }
    }
    if (!gone.length) return;
    if (writer.current && ids.includes(writer.current.id)) writer.current.w.drop();
    setCards(cardsRef.current.filter((c) => !gone.some((g) => g.id === c.id)));
    setChosen([]);
    if (openId && ids.includes(openId)) setOpenId(null);
    const word = beats ? ["card", "cards"] : ["argument", "arguments"];
    notify.undo(gone.length === 1 ? "Card deleted" : `${plural(gone.length, word[0], word[1])} deleted`, gone.length === 1 ? `"${gone[0].title || "Untitled"}" was removed.` : undefined, () => {
      void (async () => {
        for (const c of gone) await api.write(c).catch((e) => notify.error("Couldn't undo", e));
        setCards([...cardsRef.current, ...gone]);
      })();
    });
  };

  const moveChosen = (toColumn: string) => {
    const before = cardsRef.current;
    const { cards: next, updates } = moveCards(before, columns, chosen, toColumn, beats);
    setCards(next);
    void sendRows(updates);
    const title = toColumn === UNASSIGNED ? UNASSIGNED_TITLE : (columns.find((c) => c.id === toColumn)?.title ?? "");
    const n = chosen.length;
    setChosen([]);
    notify.undo(`Moved ${plural(n, "card", "cards")}`, `to ${title}`, () => {
      const rows = restoreRows(before, cardsRef.current, beats);
      setCards(cardsRef.current.map((c) => before.find((b) => b.id === c.id) ?? c));
      void sendRows(rows);
    });
  };

  // ---- columns ----------------------------------------------------------------

  const addColumn = (title: string) => {
    const t = title.trim() || "New column";
    void saveColumns([...columns, { id: newUuid(), title: t }]);
  };
  const renameColumn = (id: string, title: string) => void saveColumns(columns.map((c) => (c.id === id ? { ...c, title } : c)));

  const removeColumn = async (id: string) => {
    await flush();
    const before = cardsRef.current;
    const column = columns.find((c) => c.id === id);
    if (!column) return;
    const plan = deleteColumn(before, columns, id, beats);
    setCards(plan.cards);
    await sendRows(plan.updates);
    await saveColumns(plan.columns);
    notify.undo("Column deleted", columnDeletedBody(column.title, plan.moved), () => {
      void (async () => {
        await book.update((m) => withColumns(m, kind, insertColumn(columnsOf(m, kind), column, plan.index)));
        const rows = restoreRows(before, cardsRef.current, beats);
        setCards(cardsRef.current.map((c) => before.find((b) => b.id === c.id) ?? c));
        await sendRows(rows);
      })();
    });
  };

  const openTemplates = () => {
    const open = !templatesOpen;
    setTemplatesOpen(open);
    if (open) custom.load();
  };

  const useTemplate = async (template: BoardTemplate) => {
    setTemplatesOpen(false);
    const { columns: next, added } = applyTemplate(columns, cardsRef.current, template, kind);
    await saveColumns(next);
    const written: Card[] = [];
    for (const c of added) {
      try {
        await api.write(c);
        written.push(c);
      } catch (e) {
        notify.error("Couldn't add the card", e);
        break;
      }
    }
    setCards([...cardsRef.current, ...written]);
    notify.success("Template added", `${template.name}: ${plural(written.length, "card", "cards")}`);
  };

  const saveAsTemplate = async (name: string) => {
    await flush();
    return custom.save(templateFromBoard(name, columns, cardsRef.current));
  };

  // ---- drag and drop ------------------------------------------------------------

  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 5 } }), useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }));

  const onDragEnd = (e: DragEndEvent) => {
    if (!e.over) return;
    const id = String(e.active.id);
    const overId = String(e.over.id);
    const lists = cardsByColumn(cardsRef.current, columns);
    let toColumn: string;
    let toIndex: number;
    if (overId.startsWith("column:")) {
      toColumn = overId.slice("column:".length);
      toIndex = (lists.get(toColumn) ?? []).filter((c) => c.id !== id).length;
    } else {
      const over = cardsRef.current.find((c) => c.id === overId);
      if (!over) return;
      toColumn = [...lists.entries()].find(([, l]) => l.some((c) => c.id === overId))?.[0] ?? UNASSIGNED;
      const list = lists.get(toColumn)!;
      const from = list.findIndex((c) => c.id === id);
      const at = list.findIndex((c) => c.id === overId);
      // Within one column the dragged card takes the place of the one it is over.
      toIndex = from >= 0 ? at : at;
    }
    const { cards: next, updates } = moveCard(cardsRef.current, columns, id, toColumn, toIndex, beats);
    if (!updates.length) return;
    setCards(next);
    void sendRows(updates);
  };

  // ---- view -----------------------------------------------------------------------

  // One callback for every card, so a card redraws only when its own props change (a board of
  // hundreds of cards otherwise redraws them all on every pointer move of a drag).
  const pickRef = useRef<(id: string, e: React.MouseEvent) => void>(() => {});
  const onPick = useCallback((id: string, e: React.MouseEvent) => pickRef.current(id, e), []);

  if (cards === null) return <p className="muted" data-testid="board-page" data-state="loading">Loading…</p>;

  const shown = filterCards(cards, query, tagFilter);
  const lists = cardsByColumn(shown, columns);
  const allTags = boardTags(cards);
  const open = cards.find((c) => c.id === openId) ?? null;
  const keys = [UNASSIGNED, ...columns.map((c) => c.id)];
  const titleOf = (key: string) => (key === UNASSIGNED ? UNASSIGNED_TITLE : (columns.find((c) => c.id === key)?.title ?? ""));

  const pick = (id: string, e: React.MouseEvent) => {
    if (e.shiftKey) {
      setChosen((c) => (c.includes(id) ? c.filter((x) => x !== id) : [...c, id]));
      return;
    }
    void flush();
    setOpenId(id);
    setSaveState("saved");
  };
  pickRef.current = pick;

  return (
    <div className="board-page" data-testid="board-page" data-state="ready" data-kind={kind} data-count={cards.length}>
      <div className="board-tools">
        <input type="search" placeholder={beats ? "Search cards" : "Search arguments"} value={query} onChange={(e) => setQuery(e.target.value)} data-testid="board-search" />
        {allTags.map((t) => (
          <label key={t} className="check board-tag">
            <input type="checkbox" checked={tagFilter.includes(t)} onChange={(e) => setTagFilter((f) => (e.target.checked ? [...f, t] : f.filter((x) => x !== t)))} />
            {t}
          </label>
        ))}
        <button type="button" className="btn" data-testid="board-add-column" onClick={() => addColumn("New column")}>
          Add column
        </button>
        <div style={{ position: "relative" }}>
          <button type="button" className="btn" data-testid="outline-templates-button" data-tour-id="outline-templates-button" onClick={openTemplates}>
            Templates
          </button>
          {templatesOpen ? (
            <CustomTemplateMenu prefix="board" saveLabel="Save this board" items={custom.items} onSave={saveAsTemplate} onUse={(t) => void useTemplate(t)} onDelete={(t) => void custom.remove(t)}>
              <div className="board-menu-head">Built-in templates</div>
              {builtInTemplates(kind).map((t) => (
                <button key={t.id} type="button" className="board-menu-item" data-testid="board-template" data-template={t.id} onClick={() => void useTemplate(t)}>
                  <strong>{t.name}</strong>
                  <span className="muted">
                    {t.category} · {t.summary}
                  </span>
                </button>
              ))}
            </CustomTemplateMenu>
          ) : null}
        </div>
        {chosen.length ? (
          <span className="board-chosen" data-testid="board-chosen">
            {plural(chosen.length, "chosen card", "chosen cards")}:
            <select data-testid="board-move-chosen" value="" onChange={(e) => e.target.value && moveChosen(e.target.value)}>
              <option value="">Move to…</option>
              {keys.map((k) => (
                <option key={k} value={k}>
                  {titleOf(k) || "Untitled"}
                </option>
              ))}
            </select>
            <button type="button" className="btn btn--danger" data-testid="board-delete-chosen" onClick={() => void removeCards(chosen)}>
              Delete
            </button>
          </span>
        ) : null}
      </div>
      <div className="board-body">
        <DndContext sensors={sensors} collisionDetection={closestCorners} onDragEnd={onDragEnd}>
          <div className="board-columns" data-testid="outline-board-view" data-tour-id="outline-board-view">
            {keys.map((key) => (
              <Column
                key={key}
                columnKey={key}
                title={titleOf(key)}
                cards={lists.get(key) ?? []}
                chosen={chosen}
                openId={openId}
                onPick={onPick}
                onAdd={(title) => void addCard(key, title)}
                onRename={key === UNASSIGNED ? undefined : (t) => renameColumn(key, t)}
                onDelete={key === UNASSIGNED ? undefined : () => void removeColumn(key)}
              />
            ))}
          </div>
        </DndContext>
        {open ? <CardEditor card={open} state={saveState} onChange={(p) => change(open.id, p)} onDelete={() => void removeCards([open.id])} onClose={() => void flush().then(() => setOpenId(null))} /> : null}
      </div>
    </div>
  );
}

interface ColumnProps {
  columnKey: string;
  title: string;
  cards: Card[];
  chosen: string[];
  openId: string | null;
  onPick: (id: string, e: React.MouseEvent) => void;
  onAdd: (title?: string) => void;
  onRename?: (title: string) => void;
  onDelete?: () => void;
}

function Column({ columnKey, title, cards, chosen, openId, onPick, onAdd, onRename, onDelete }: ColumnProps) {
  const { setNodeRef, isOver } = useDroppable({ id: `column:${columnKey}` });
  const [quick, setQuick] = useState("");
  return (
    <section ref={setNodeRef} className={"board-column" + (isOver ? " board-column--over" : "")} data-testid="board-column" data-column={columnKey} data-count={cards.length}>
      <header className="board-column-head">
        {onRename ? (
          <input className="board-column-title" value={title} onChange={(e) => onRename(e.target.value)} data-testid="board-column-title" aria-label="Column title" />
        ) : (
          <strong>{title}</strong>
        )}
        <span className="muted">{cards.length}</span>
        {onDelete ? (
          <button type="button" className="btn btn--ghost btn--danger" title="Delete this column" data-testid="board-column-delete" onClick={onDelete}>
            ×
          </button>
        ) : null}
      </header>
      <SortableContext items={cards.map((c) => c.id)} strategy={verticalListSortingStrategy}>
        <ul className="board-cards">
          {cards.map((c) => (
            <SortableCard key={c.id} card={c} chosen={chosen.includes(c.id)} open={openId === c.id} onPick={onPick} />
          ))}
        </ul>
      </SortableContext>
      <input
        className="board-quick-add"
        placeholder="Add a card…"
        value={quick}
        data-testid="board-quick-add"
        onChange={(e) => setQuick(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && quick.trim()) {
            onAdd(quick.trim());
            setQuick("");
          }
        }}
      />
      <button type="button" className="btn btn--ghost" data-testid="board-add-card" onClick={() => onAdd()}>
        + New card
      </button>
    </section>
  );
}

const SortableCard = memo(function SortableCard({ card, chosen, open, onPick }: { card: Card; chosen: boolean; open: boolean; onPick: (id: string, e: React.MouseEvent) => void }) {
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id: card.id });
  const line = "claim" in card ? card.claim : card.summary;
  return (
    <li
      ref={setNodeRef}
      style={{ transform: CSS.Transform.toString(transform), transition, opacity: isDragging ? 0.5 : 1 }}
      className={"board-card" + (chosen ? " board-card--chosen" : "") + (open ? " board-card--open" : "")}
      data-testid="board-card"
      data-id={card.id}
      data-order={card.boardOrder}
      onClick={(e) => onPick(card.id, e)}
      {...attributes}
      {...listeners}
    >
      <CardFace title={card.title} line={line} tags={card.tags} />
    </li>
  );
});

// What a card shows, apart from its drag state: dnd-kit redraws every sortable card whenever the
// card under the pointer changes, and this part then stays as it was.
const CardFace = memo(function CardFace({ title, line, tags }: { title: string; line: string; tags: string[] }) {
  return (
    <>
      <div className="board-card-title">{title || "Untitled"}</div>
      {line ? <div className="board-card-line muted">{line}</div> : null}
      {tags.length ? <div className="board-card-tags">{tags.join(", ")}</div> : null}
    </>
  );
});

const BEAT_FIELDS: [keyof BeatCard, string][] = [
  ["summary", "Summary"],
  ["goal", "Goal"],
  ["conflict", "Conflict"],
  ["outcome", "Outcome"],
  ["charactersInvolved", "Characters involved"],
  ["loreInvolved", "Lore involved"],
  ["chapters", "Chapters"],
];
const ARGUMENT_FIELDS: [keyof ArgumentCard, string][] = [
  ["claim", "Claim"],
  ["evidence", "Evidence"],
  ["counterpoints", "Counterpoints"],
  ["sourcesInvolved", "Sources involved"],
  ["chapters", "Chapters"],
];

function CardEditor({ card, state, onChange, onDelete, onClose }: { card: Card; state: WriteState; onChange: (p: Partial<Card>) => void; onDelete: () => void; onClose: () => void }) {
  const fields = ("claim" in card ? ARGUMENT_FIELDS : BEAT_FIELDS) as [string, string][];
  const rec = card as unknown as Record<string, string>;
  return (
    <aside className="board-editor" data-testid="board-card-editor" data-id={card.id} data-state={state}>
      <div className="row">
        <input className="board-editor-title" value={card.title} onChange={(e) => onChange({ title: e.target.value })} data-testid="board-card-title" aria-label="Title" />
        <button type="button" className="btn btn--ghost" onClick={onClose} data-testid="board-card-close">
          Close
        </button>
      </div>
      {fields.map(([key, label]) => (
        <label key={key} className="board-editor-field">
          {label}
          <textarea value={rec[key] ?? ""} rows={key === "summary" || key === "claim" ? 3 : 2} data-testid="board-card-field" data-key={key} onChange={(e) => onChange({ [key]: e.target.value } as Partial<Card>)} />
        </label>
      ))}
      <label className="board-editor-field">
        Tags
        <input
          value={card.tags.join(", ")}
          data-testid="board-card-tags"
          onChange={(e) => onChange({ tags: e.target.value.split(",").map((t) => t.trim()).filter(Boolean) })}
        />
      </label>
      <div className="row">
        <span className="muted" data-testid="board-card-state">{state === "saving" ? "Saving…" : state === "error" ? "Not saved" : "Saved"}</span>
        <button type="button" className="btn btn--danger" data-testid="board-card-delete" onClick={onDelete}>
          Delete card
        </button>
      </div>
    </aside>
  );
}
