import { afterEach, describe, expect, it, vi } from 'vitest';
import { BACKUP_QUIET_MS, exportedText, importedText, inParts, startDailyBackups } from './files';

const host = vi.hoisted(() => ({ ops: [] as string[], saved: [] as Array<(id: string) => void> }));
vi.mock('../shell', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../shell')>()),
  insideApp: true,
  request: async (op: string) => {
    host.ops.push(op);
    return op === 'notes.backup_needed' ? false : null;
  },
}));
vi.mock('../notes/store', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../notes/store')>()),
  allRecords: async () => [{ id: 'a' }],
  onNoteSaved: (f: (id: string) => void) => {
    host.saved.push(f);
    return () => host.saved.splice(host.saved.indexOf(f), 1);
  },
}));

describe('the reports of export and import', () => {
  it.each([
    [1, 'Экспортирована 1 заметка', 'Импортирована 1 заметка'],
    [3, 'Экспортированы 3 заметки', 'Импортированы 3 заметки'],
    [5, 'Экспортировано 5 заметок', 'Импортировано 5 заметок'],
    [0, 'Экспортировано 0 заметок', 'Импортировано 0 заметок'],
    [11, 'Экспортировано 11 заметок', 'Импортировано 11 заметок'],
    [14, 'Экспортировано 14 заметок', 'Импортировано 14 заметок'],
    [21, 'Экспортирована 21 заметка', 'Импортирована 21 заметка'],
    [22, 'Экспортированы 22 заметки', 'Импортированы 22 заметки'],
    [112, 'Экспортировано 112 заметок', 'Импортировано 112 заметок'],
  ])('%i notes', (count, exported, imported) => {
    expect(exportedText(count)).toBe(exported);
    expect(importedText(count)).toBe(imported);
  });
});

describe('handing records over in parts', () => {
  it('keeps order, stays under the limit, sends an oversized item alone and an empty list as one part', () => {
    const items = Array.from({ length: 50 }, (_, i) => ({ id: String(i), body: 'x'.repeat(i * 3) }));
    const parts = inParts(items, 400);
    expect(parts.flat()).toEqual(items);
    for (const p of parts) {
      const size = p.reduce((n, item) => n + JSON.stringify(item).length + 1, 0);
      expect(p.length === 1 || size <= 400).toBe(true);
    }
    expect(parts.length).toBeGreaterThan(5);

    const big = { id: 'big', body: 'y'.repeat(1000) };
    expect(inParts([{ id: 'a' }, big, { id: 'b' }], 100)).toEqual([[{ id: 'a' }], [big], [{ id: 'b' }]]);
    // The host needs a first and a last part even when there is nothing to hand over.
    expect(inParts([], 100)).toEqual([[]]);
  });
});

describe('the daily backup', () => {
  afterEach(() => vi.useRealTimers());

  it('is written once the first day\'s changes pause, not among them, and only once that day', async () => {
    vi.useFakeTimers();
    host.ops = [];
    const stop = startDailyBackups();
    await vi.advanceTimersByTimeAsync(0);
    expect(host.ops).toEqual(['notes.backup_needed']);
    const writes = () => host.ops.filter((op) => op === 'notes.backup_write').length;
    const save = () => host.saved.forEach((f) => f('a'));
    // Typing goes on: a save every 2 s keeps the backup waiting.
    for (let i = 0; i < 5; i++) {
      save();
      await vi.advanceTimersByTimeAsync(2000);
    }
    expect(writes()).toBe(0);
    await vi.advanceTimersByTimeAsync(BACKUP_QUIET_MS);
    expect(writes()).toBe(1);
    save();
    await vi.advanceTimersByTimeAsync(BACKUP_QUIET_MS * 2);
    expect(writes()).toBe(1);
    // Stopped while one waits: nothing is written later.
    stop();
    expect(host.saved).toHaveLength(0);
  });
});
