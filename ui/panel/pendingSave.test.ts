import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Note } from '../notes/note';
import { PendingSave } from './pendingSave';

const rec = (id: string, body: string, updatedAt = 1): Note => ({
  id,
  title: body,
  body,
  tags: [],
  pinned: false,
  createdAt: 0,
  updatedAt,
  deletedAt: null,
});

describe('PendingSave', () => {
  let writes: Note[];
  let broadcasts: string[];
  let fail: boolean;
  let saver: PendingSave;

  beforeEach(() => {
    vi.useFakeTimers();
    writes = [];
    broadcasts = [];
    fail = false;
    saver = new PendingSave(
      async (n) => {
        if (fail) throw new Error('quota');
        writes.push(n);
      },
      (id) => broadcasts.push(id),
    );
  });
  afterEach(() => vi.useRealTimers());

  it('writes a burst of changes once, with the latest record, 400 ms after the last one', async () => {
    saver.schedule(rec('a', '1'));
    await vi.advanceTimersByTimeAsync(300);
    saver.schedule(rec('a', '12'));
    await vi.advanceTimersByTimeAsync(300);
    saver.schedule(rec('a', '123'));
    await vi.advanceTimersByTimeAsync(399);
    expect(writes).toEqual([]);
    expect(saver.holds('a')).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(writes.map((n) => n.body)).toEqual(['123']);
    expect(broadcasts).toEqual(['a']);
    expect(saver.holds('a')).toBe(false);
  });

  it('writes the pending record of another note at once before scheduling the next', async () => {
    saver.schedule(rec('a', 'A'));
    saver.schedule(rec('b', 'B'));
    await vi.advanceTimersByTimeAsync(0);
    expect(writes.map((n) => n.id)).toEqual(['a']);
    await vi.advanceTimersByTimeAsync(400);
    expect(writes.map((n) => n.id)).toEqual(['a', 'b']);
    expect(broadcasts).toEqual(['a', 'b']);
  });

  it('drops the pending save of a note being deleted and refuses later ones until kept', async () => {
    saver.schedule(rec('a', 'A'));
    saver.drop('a');
    saver.schedule(rec('a', 'late'));
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes).toEqual([]);
    saver.keep('a');
    saver.schedule(rec('a', 'again'));
    await vi.advanceTimersByTimeAsync(400);
    expect(writes.map((n) => n.body)).toEqual(['again']);
  });

  it('a deletion of one note leaves the pending save of another alone', async () => {
    saver.schedule(rec('a', 'A'));
    saver.drop('b');
    await vi.advanceTimersByTimeAsync(400);
    expect(writes.map((n) => n.id)).toEqual(['a']);
  });

  it('flush writes the pending record at once and the timer adds nothing', async () => {
    saver.schedule(rec('a', 'A'));
    await saver.flush();
    expect(writes.map((n) => n.body)).toEqual(['A']);
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes).toHaveLength(1);
    await saver.flush();
    expect(writes).toHaveLength(1);
  });

  it('a failed write broadcasts nothing and the next change is saved whole', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    fail = true;
    saver.schedule(rec('a', 'A'));
    await vi.advanceTimersByTimeAsync(400);
    expect(broadcasts).toEqual([]);
    expect(warn).toHaveBeenCalled();
    fail = false;
    saver.schedule(rec('a', 'AB'));
    await vi.advanceTimersByTimeAsync(400);
    expect(writes.map((n) => n.body)).toEqual(['AB']);
    expect(broadcasts).toEqual(['a']);
    warn.mockRestore();
  });

  it('holds a note while its write is still running', async () => {
    let release!: () => void;
    const slow = new PendingSave(
      () => new Promise<void>((r) => (release = r)),
      (id) => broadcasts.push(id),
    );
    slow.schedule(rec('a', 'A'));
    await vi.advanceTimersByTimeAsync(400);
    expect(slow.holds('a')).toBe(true);
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(slow.holds('a')).toBe(false);
    expect(broadcasts).toEqual(['a']);
  });
});
