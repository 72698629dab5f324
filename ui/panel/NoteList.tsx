// The sidebar's note list. Long lists draw only the rows near the visible part (plus stand-ins
// for the rest), so typing stays quick with thousands of notes.
import { Component } from 'preact';
import { useEffect, useLayoutEffect, useReducer, useRef, useState } from 'preact/hooks';
import type { Note } from '../notes/note';
import { checklistProgress, noteSnippet, relativeTime } from '../notes/text';

/** Lists up to this size are drawn whole. */
export const FULL_RENDER_LIMIT = 200;
const ESTIMATED_ROW = 84;
const OVERSCAN_PX = 800;
const CLOCK_TICK_MS = 30_000;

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
  tick: number;
  onSelect: (id: string) => void;
}

class NoteItem extends Component<ItemProps> {
  shouldComponentUpdate(next: ItemProps) {
    const p = this.props;
    return next.note !== p.note || next.selected !== p.selected || next.tick !== p.tick || next.onSelect !== p.onSelect;
  }

  render({ note, selected, onSelect }: ItemProps) {
    const { snippet, progress } = rowFacts(note);
    return (
      <li class={selected ? 'item selected' : 'item'} data-id={note.id} onClick={() => onSelect(note.id)}>
        <div class="item-title">
          {note.pinned && <span class="pin">📌</span>}
          {note.title ? note.title : <span class="muted">Без названия</span>}
        </div>
        {snippet && <div class="item-snippet">{snippet}</div>}
        <div class="item-meta">
          <span>{relativeTime(note.updatedAt)}</span>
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
  const [tick, setTick] = useState(0);

  // Relative times age; redraw the rows now and then so "только что" does not stay forever.
  useEffect(() => {
    const id = setInterval(() => setTick((t) => t + 1), CLOCK_TICK_MS);
    return () => clearInterval(id);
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
      {notes.slice(first, last).map((n) => (
        <NoteItem key={n.id} note={n} selected={n.id === selectedId} tick={tick} onSelect={onSelect} />
      ))}
      {padBottom > 0 && <li class="list-gap" aria-hidden="true" style={{ height: `${padBottom}px` }} />}
    </ul>
  );
}
