// @vitest-environment jsdom
// The note list's clock: rows are redrawn only when their relative time reads differently, and
// nothing runs while the window is hidden.
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Note } from '../notes/note';
import { NoteList } from './NoteList';

// Every drawn row asks for its relative time once: the calls are the rows drawn, by note.
const drawn = vi.hoisted(() => [] as string[]);
vi.mock('../notes/text', async (importOriginal) => {
  const real = await importOriginal<typeof import('../notes/text')>();
  return {
    ...real,
    relativeTime: (...args: Parameters<typeof real.relativeTime>) => {
      drawn.push(String(args[0]));
      return real.relativeTime(...args);
    },
  };
});

const MIN = 60_000;
const START = new Date(2026, 2, 15, 12, 0, 20).getTime();

function note(id: string, age: number): Note {
  const t = START - age;
  return { id, title: id, body: id, tags: [], pinned: false, createdAt: t, updatedAt: t, deletedAt: null };
}

// A note 10 s old, one of 5 min, one of 3 h and one of three days.
const NOTES = [note('a', 10_000), note('b', 5 * MIN), note('c', 3 * 60 * MIN), note('d', 3 * 24 * 60 * MIN)];
const byTime = new Map(NOTES.map((n) => [String(n.updatedAt), n.id]));

let visibility: DocumentVisibilityState = 'visible';
const root = () => document.getElementById('list-root')!;
const texts = () => [...root().querySelectorAll('.item-meta span:first-child')].map((s) => s.textContent);
const rowsDrawn = () => drawn.splice(0).map((t) => byTime.get(t));

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function setVisibility(v: DocumentVisibilityState) {
  visibility = v;
  await act(() => {
    document.dispatchEvent(new Event('visibilitychange'));
  });
}

beforeEach(async () => {
  vi.useFakeTimers();
  vi.setSystemTime(START);
  visibility = 'visible';
  Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
  const el = document.createElement('div');
  el.id = 'list-root';
  document.body.append(el);
  await act(() => {
    render(<NoteList notes={NOTES} selectedId="a" filtering={false} onSelect={() => {}} scrollTopSignal={0} />, el);
  });
  drawn.splice(0);
});

afterEach(() => {
  render(null, root());
  root().remove();
  vi.useRealTimers();
});

describe('the note list clock', () => {
  it('redraws a row only when its relative time reads differently', async () => {
    expect(texts()).toEqual(['только что', '5 мин назад', '3 ч назад', '12 мар.']);
    // 19 s later nothing has changed yet: no row is drawn.
    await advance(19_000);
    expect(rowsDrawn()).toEqual([]);
    // At 30 s of age "a" becomes "1 мин назад" (the clock wakes a quarter second late).
    await advance(1_500);
    expect(rowsDrawn()).toEqual(['a']);
    expect(texts()[0]).toBe('1 мин назад');
    // "b" turns 5.5 min at START + 30 s; "a" 1.5 min at START + 80 s.
    await advance(10_000);
    expect(rowsDrawn()).toEqual(['b']);
    await advance(50_000);
    expect(rowsDrawn()).toEqual(['a']);
    expect(texts()).toEqual(['2 мин назад', '6 мин назад', '3 ч назад', '12 мар.']);
  });

  it('wakes once for rows that change within a few seconds of each other', async () => {
    // Three notes written a second or so apart, and one 20 s later.
    const burst = [note('e', 8_000), note('f', 9_000), note('g', 10_500), note('h', -10_000)];
    const times = burst.map((n) => String(n.updatedAt));
    burst.forEach((n, i) => byTime.set(times[i], n.id));
    await act(() => {
      render(<NoteList notes={burst} selectedId="e" filtering={false} onSelect={() => {}} scrollTopSignal={0} />, root());
    });
    drawn.splice(0);
    // "g" turns 30 s old at START + 19.5 s, "e" at + 22 s: one wake, a quarter second after "e".
    await advance(22_000);
    expect(rowsDrawn()).toEqual([]);
    await advance(500);
    expect(rowsDrawn().sort()).toEqual(['e', 'f', 'g']);
    expect(texts()).toEqual(['1 мин назад', '1 мин назад', '1 мин назад', 'только что']);
    // "h" (+ 40 s) is too far behind to join them and keeps its own wake.
    await advance(18_000);
    expect(rowsDrawn()).toEqual(['h']);
    times.forEach((t) => byTime.delete(t));
  });

  it('asks for no frame when it wakes: the new text is all it draws', async () => {
    // Frame callbacks keep the display's frame clock running in the engine: the only frame a
    // wake may cost is the repaint of the changed rows.
    const frames = vi.spyOn(globalThis, 'requestAnimationFrame');
    for (const [ms, row] of [[20_500, 'a'], [10_000, 'b'], [50_000, 'a']] as const) {
      // As in the page, not in act(): Preact schedules the redraw and its effects itself.
      vi.advanceTimersByTime(ms);
      for (let i = 0; i < 5; i++) await Promise.resolve();
      expect(rowsDrawn()).toEqual([row]);
      // The next wake is all that is left waiting.
      expect(vi.getTimerCount()).toBe(1);
    }
    expect(texts()).toEqual(['2 мин назад', '6 мин назад', '3 ч назад', '12 мар.']);
    expect(frames).not.toHaveBeenCalled();
  });

  it('sleeps while the window is hidden and brings the rows up to date when it is shown', async () => {
    await setVisibility('hidden');
    expect(vi.getTimerCount()).toBe(0);
    await advance(40 * MIN);
    expect(rowsDrawn()).toEqual([]);
    await setVisibility('visible');
    // "a", "b" and "c" (3 h 40 min: "4 ч") read differently now; "d" does not.
    expect(rowsDrawn().sort()).toEqual(['a', 'b', 'c']);
    expect(texts()).toEqual(['40 мин назад', '45 мин назад', '4 ч назад', '12 мар.']);
    expect(vi.getTimerCount()).toBe(1);
  });
});
