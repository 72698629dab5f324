// The note record's constructor and the order of the note list.
import { describe, expect, it, vi } from 'vitest';
import { byPinnedThenRecent, createNote } from './note';
import type { Note } from './note';

describe('createNote', () => {
  it('makes an empty live note with a v4 UUID and one clock reading', () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_700_000_000_123);
    const n = createNote();
    vi.useRealTimers();
    expect(n.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(n).toEqual({
      id: n.id, title: '', body: '', tags: [], pinned: false,
      createdAt: 1_700_000_000_123, updatedAt: 1_700_000_000_123, deletedAt: null,
    });
    expect(createNote().id).not.toBe(n.id);
  });
});

describe('byPinnedThenRecent', () => {
  const n = (id: string, pinned: boolean, updatedAt: number): Note => ({
    id, title: id, body: '', tags: [], pinned, createdAt: 0, updatedAt, deletedAt: null,
  });

  it('puts pinned notes first, each group most recent first, ties in given order', () => {
    const notes = [
      n('a', false, 500), n('b', true, 1), n('c', false, 900), n('d', true, 50), n('e', false, 500), n('f', true, 50),
    ];
    expect([...notes].sort(byPinnedThenRecent).map((x) => x.id)).toEqual(['d', 'f', 'b', 'c', 'a', 'e']);
  });

  it('a pinned note changed long ago beats an unpinned one changed now', () => {
    expect(byPinnedThenRecent(n('old', true, 0), n('new', false, Date.now()))).toBe(-1);
    expect(byPinnedThenRecent(n('new', false, Date.now()), n('old', true, 0))).toBe(1);
  });
});
