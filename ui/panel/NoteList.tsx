// The sidebar's note list. Long lists draw only the rows near the visible part (plus stand-ins
// for the rest), so typing stays quick with thousands of notes.
import { Component } from 'preact';
import { useEffect, useLayoutEffect, useReducer, useRef, useState } from 'preact/hooks';
import type { Note } from '../notes/note';
import { checklistProgress, noteSnippet, relativeTime, relativeTimeChangesAt } from '../notes/text';

/** Lists up to this size are drawn whole. */
export const FULL_RENDER_LIMIT = 200;
const ESTIMATED_ROW = 84;
const OVERSCAN_PX = 800;
/** A timer may fire a little before its time by the page's clock: wake this much later. */
const CLOCK_SLACK_MS = 250;
/** Rows whose text changes this soon after the first one's are redrawn in the same wake. */
const CLOCK_GATHER_MS = 5_000;
/** setTimeout's longest delay (a longer one fires at once). */
const LONGEST_DELAY_MS = 2 ** 31 - 1;

interface RowFacts {
  snippet: string;
  progress: { done: number; total: number } | null | undefined;
}

// Records are replaced, never changed, so the facts of one record can be kept with it.
const factsCache = new WeakMap<Note, RowFacts>();

function rowFacts(note: Note): RowFacts {
  let f = factsCache.get(note);
  if (!f) {
    f = { snippet: noteSnippet(note.body), progress: checklistProgress(note.body) };
    factsCache.set(note, f);
  }
  return f;
}

interface ItemProps {
  note: Note;
  selected: boolean;
  /** The list's clock: the moment its rows' relative times were last brought up to date. */
  now: number;
  onSelect: (id: string) => void;
}

class NoteItem extends Component<ItemProps> {
  /** When this row's relative time next reads differently. */
  private textChangesAt = 0;

  shouldComponentUpdate(next: ItemProps) {
    const p = this.props;
    return (
      next.note !== p.note ||
      next.selected !== p.selected ||
      next.onSelect !== p.onSelect ||
      (next.now !== p.now && next.now >= this.textChangesAt)
    );
  }

  render({ note, selected, onSelect }: ItemProps) {
    const { snippet, progress } = rowFacts(note);
    const now = Date.now();
    this.textChangesAt = relativeTimeChangesAt(note.updatedAt, now);
    return (
      <li class={selected ? 'item selected' : 'item'} data-id={note.id} onClick={() => onSelect(note.id)}>
        <div class="item-title">
          {note.pinned && <span class="pin">📌</span>}
          {note.title ? note.title : <span class="muted">Без названия</span>}
        </div>
        {snippet && <div class="item-snippet">{snippet}</div>}
        <div class="item-meta">
          <span>{relativeTime(note.updatedAt, now)}</span>
          {progress && progress.total > 0 && (
            <span class={progress.done === progress.total ? 'progress done' : 'progress'} title="Выполнено пунктов">
              {progress.done}/{progress.total}
            </span>
          )}
        </div>
      </li>
    );
  }
}

interface ListProps {
  notes: Note[];
  selectedId: string | null;
  filtering: boolean;
  onSelect: (id: string) => void;
  /** Bumped by the panel when the list should show its head (a note was just created). */
  scrollTopSignal: number;
}

export function NoteList({ notes, selectedId, filtering, onSelect, scrollTopSignal }: ListProps) {
  const listRef = useRef<HTMLUListElement>(null);
  const heights = useRef(new Map<string, number>());
  const [view, setView] = useState({ top: 0, height: 800 });
  const [, remeasured] = useReducer((n: number) => n + 1, 0);
  const [now, setNow] = useState(Date.now);
  const [shown, setShown] = useState(() => document.visibilityState !== 'hidden');

  // A hidden window draws nothing, so its clock stops; shown again, the rows catch up at once.
  useEffect(() => {
    const onVisibility = () => {
      const visible = document.visibilityState !== 'hidden';
      setShown(visible);
      if (visible) setNow(Date.now());
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => document.removeEventListener('visibilitychange', onVisibility);
  }, []);

  useEffect(() => {
    const el = listRef.current;
    if (!el) return;
    const read = () => setView({ top: el.scrollTop, height: el.clientHeight });
    read();
    let frame = 0;
    const onScroll = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        read();
      });
    };
    el.addEventListener('scroll', onScroll, { passive: true });
    const ro = typeof ResizeObserver === 'function' ? new ResizeObserver(read) : null;
    ro?.observe(el);
    return () => {
      el.removeEventListener('scroll', onScroll);
      ro?.disconnect();
      if (frame) cancelAnimationFrame(frame);
    };
  }, []);

  useEffect(() => {
    if (scrollTopSignal && listRef.current) listRef.current.scrollTop = 0;
  }, [scrollTopSignal]);

  const windowed = notes.length > FULL_RENDER_LIMIT;
  let first = 0;
  let last = notes.length;
  let padTop = 0;
  let padBottom = 0;
  if (windowed) {
    const from = view.top - OVERSCAN_PX;
    const to = view.top + view.height + OVERSCAN_PX;
    let y = 0;
    let i = 0;
    const h = heights.current;
    for (; i < notes.length; i++) {
      const rh = h.get(notes[i].id) ?? ESTIMATED_ROW;
      if (y + rh > from) break;
      y += rh;
    }
    first = i;
    padTop = y;
    for (; i < notes.length && y < to; i++) y += h.get(notes[i].id) ?? ESTIMATED_ROW;
    last = i;
    for (; i < notes.length; i++) padBottom += h.get(notes[i].id) ?? ESTIMATED_ROW;
  }

  // Relative times age: the clock wakes when the first drawn row's text changes (a minute at
  // most while a row is under an hour old, then hourly, then at midnight) and redraws only the
  // rows whose text changed. Notes written one after another change within moments of each
  // other: the clock waits for those of the next few seconds and wakes once for all of them.
  // Setting the timer is a layout effect so that it runs as the rows are committed: Preact
  // runs plain effects after the next frame, which it waits for with requestAnimationFrame,
  // and in WebKit one frame callback sets the display's frame clock ticking in both processes
  // for a few dozen frames (about as much CPU as the repaint of the changed rows itself) at
  // every wake of a clock that otherwise only changes some text.
  const drawn = notes.slice(first, last);
  useLayoutEffect(() => {
    if (!shown) return;
    const changes = drawn.map((n) => relativeTimeChangesAt(n.updatedAt, now));
    let due = Math.min(Infinity, ...changes);
    if (!Number.isFinite(due)) return;
    const gatherUntil = due + CLOCK_GATHER_MS;
    for (const c of changes) if (c <= gatherUntil) due = Math.max(due, c);
    const delay = Math.min(LONGEST_DELAY_MS, Math.max(0, due + CLOCK_SLACK_MS - Date.now()));
    const id = setTimeout(() => setNow(Date.now()), delay);
    return () => clearTimeout(id);
  }, [shown, now, notes, first, last]);

  // Learn the real heights of the drawn rows; a better guess redraws once with the new gaps.
  useLayoutEffect(() => {
    if (!windowed || !listRef.current) return;
    let changed = false;
    const rows = listRef.current.querySelectorAll<HTMLElement>('li.item');
    if (rows.length === 0) return;
    // Every row has the same bottom margin; one style read serves them all.
    const gap = parseFloat(getComputedStyle(rows[0]).marginBottom || '0') || 0;
    rows.forEach((row) => {
      const id = row.dataset.id;
      if (!id) return;
      const rh = row.offsetHeight + gap;
      if (Math.abs((heights.current.get(id) ?? -1) - rh) > 0.5) {
        heights.current.set(id, rh);
        changed = true;
      }
    });
    if (changed) remeasured(0);
  });

  return (
    <ul class="list" ref={listRef}>
      {notes.length === 0 && <li class="empty">{filtering ? 'Ничего не найдено' : 'Пока пусто'}</li>}
      {padTop > 0 && <li class="list-gap" aria-hidden="true" style={{ height: `${padTop}px` }} />}
      {drawn.map((n) => (
        <NoteItem key={n.id} note={n} selected={n.id === selectedId} now={now} onSelect={onSelect} />
      ))}
      {padBottom > 0 && <li class="list-gap" aria-hidden="true" style={{ height: `${padBottom}px` }} />}
    </ul>
  );
}
