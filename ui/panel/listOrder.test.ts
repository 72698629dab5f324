import { describe, expect, it } from 'vitest';
import type { Note } from '../notes/note';
import { replaceAndSort, sortedNotes } from './listOrder';

const rec = (id: string, updatedAt: number, pinned = false): Note => ({
  id,
  title: id,
  body: id,
  tags: [],
  pinned,
  createdAt: 0,
  updatedAt,
  deletedAt: null,
});

/** What a full stable sort gives: the reference the quick path must match. */
function reference(list: Note[], next: Note): Note[] {
  const copy = list.slice();
  copy[copy.findIndex((n) => n.id === next.id)] = next;
  return copy.sort((a, b) => (a.pinned === b.pinned ? b.updatedAt - a.updatedAt : a.pinned ? -1 : 1));
}

const ids = (l: Note[] | null) => l?.map((n) => n.id);

describe('replaceAndSort', () => {
  it.each([
    ['moves a changed note to the top of the unpinned ones', [rec('p', 1, true), rec('a', 30), rec('b', 20), rec('c', 10)], rec('c', 99), ['p', 'c', 'a', 'b']],
    ['keeps ties on their old side', [rec('a', 5), rec('b', 5), rec('c', 5), rec('d', 5)], rec('c', 5), ['a', 'b', 'c', 'd']],
    ['a pinned note goes above every unpinned one', [rec('a', 30), rec('b', 20)], rec('b', 1, true), ['b', 'a']],
    ['an unpinned note falls below the pinned ones', [rec('p', 1, true), rec('q', 2, true), rec('a', 3)], rec('q', 2), ['p', 'a', 'q']],
    ['a new note at the head is sorted in with the rest', [rec('new', 1), rec('p', 0, true), rec('a', 50)], rec('a', 60), ['p', 'a', 'new']],
  ])('%s', (_name, list, next, expected) => {
    const out = replaceAndSort(list, next);
    expect(ids(out)).toEqual(expected);
    expect(ids(out)).toEqual(ids(reference(list, next)));
    expect(out).not.toBe(list);
  });

  it('keeps matching a full sort when each result is changed again, as typing does', () => {
    let seed = 7;
    const rnd = (n: number) => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) % n);
    // A new note at the head of an ordered list: the first change must still sort it in.
    let list: Note[] = [rec('new', 1), ...Array.from({ length: 40 }, (_, k) => rec(`n${k}`, 1000 - k * 10, k % 9 === 0))];
    for (let step = 0; step < 200; step++) {
      const old = list[rnd(list.length)];
      const next = rec(old.id, rnd(3) === 0 ? old.updatedAt : rnd(1200), rnd(10) === 0 ? !old.pinned : old.pinned);
      const want = ids(reference(list, next));
      list = replaceAndSort(list, next)!;
      expect(ids(list)).toEqual(want);
    }
  });

  it('answers null for an id that is not listed, and leaves the input alone', () => {
    const list = [rec('a', 2), rec('b', 1)];
    expect(replaceAndSort(list, rec('x', 3))).toBeNull();
    expect(ids(replaceAndSort(list, rec('b', 3)))).toEqual(['b', 'a']);
    expect(ids(list)).toEqual(['a', 'b']);
  });

  it('matches a full stable sort on many random lists with ties', () => {
    let seed = 7;
    const rnd = (n: number) => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) % n);
    for (let round = 0; round < 500; round++) {
      const size = 1 + rnd(12);
      let list = sortedNotes(Array.from({ length: size }, (_, k) => rec(`n${k}`, rnd(4), rnd(3) === 0)));
      if (rnd(4) === 0) list = [rec('head', rnd(4)), ...list];
      const target = list[rnd(list.length)];
      const next = { ...target, updatedAt: rnd(5), pinned: rnd(3) === 0 };
      expect(ids(replaceAndSort(list, next))).toEqual(ids(reference(list, next)));
    }
  });
});
