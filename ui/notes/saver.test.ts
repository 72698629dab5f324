// The shared delayed save: one write per burst, nothing lost when notes switch, deleted notes
// stay deleted, failed writes are kept, retried and reported, and writes over a version stored
// by another window meanwhile keep both changes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { reconcile } from './merge';
import type { Note } from './note';
import { NoteSaver, RETRY_FIRST_MS } from './saver';

const rec = (id: string, body: string, updatedAt = 1): Note => ({
  id,
  title: body.split('\n')[0],
  body,
  tags: [],
  pinned: false,
  createdAt: 0,
  updatedAt,
  deletedAt: null,
});

/** An in-memory database with the store's write rule, which can be made to fail. */
class MemoryStore {
  records = new Map<string, Note>();
  writes: Note[] = [];
  fail: Error | null = null;
  gate: Promise<void> | null = null;
  async saveOver(base: Note | undefined, mine: Note) {
    if (this.gate) await this.gate;
    if (this.fail) throw this.fail;
    const r = reconcile(base, mine, this.records.get(mine.id), 1000, () => 'copy');
    if (r.kind !== 'deleted') {
      this.records.set(r.record.id, r.record);
      this.writes.push(r.record);
    }
    if (r.kind === 'conflict') this.records.set(r.copy.id, r.copy);
    return r;
  }
}

describe('NoteSaver', () => {
  let db: MemoryStore;
  let broadcasts: string[];
  let statuses: Array<string | null>;
  let adopted: Note[];
  let conflicts: Array<[Note, Note]>;
  let saver: NoteSaver;

  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    db = new MemoryStore();
    broadcasts = [];
    statuses = [];
    adopted = [];
    conflicts = [];
    saver = new NoteSaver(db, {
      written: (id) => broadcasts.push(id),
      status: (s) => statuses.push(s),
      adopt: (n) => adopted.push(n),
      conflict: (copy, kept) => conflicts.push([copy, kept]),
    });
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('writes a burst of changes once, with the latest record, 400 ms after the last one', async () => {
    saver.schedule(rec('a', '1'));
    await vi.advanceTimersByTimeAsync(300);
    saver.schedule(rec('a', '12'));
    await vi.advanceTimersByTimeAsync(300);
    saver.schedule(rec('a', '123'));
    await vi.advanceTimersByTimeAsync(399);
    expect(db.writes).toEqual([]);
    expect(saver.holds('a')).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(db.writes.map((n) => n.body)).toEqual(['123']);
    expect(broadcasts).toEqual(['a']);
    expect(saver.holds('a')).toBe(false);
  });

  it('writes the pending record of another note at once; flush writes what waits', async () => {
    saver.schedule(rec('a', 'A'));
    saver.schedule(rec('b', 'B'));
    await vi.advanceTimersByTimeAsync(0);
    expect(db.writes.map((n) => n.id)).toEqual(['a']);
    await saver.flush();
    expect(db.writes.map((n) => n.id)).toEqual(['a', 'b']);
    await vi.advanceTimersByTimeAsync(1000);
    expect(db.writes).toHaveLength(2);
    expect(broadcasts).toEqual(['a', 'b']);
  });

  it('drops unsaved changes of a note being deleted and refuses later ones until kept', async () => {
    saver.schedule(rec('a', 'A'));
    saver.drop('a');
    saver.schedule(rec('b', 'B'));
    saver.schedule(rec('a', 'late'));
    await vi.advanceTimersByTimeAsync(1000);
    expect(db.writes.map((n) => n.body)).toEqual(['B']);
    saver.keep('a');
    saver.schedule(rec('a', 'again'));
    await vi.advanceTimersByTimeAsync(400);
    expect(db.writes.map((n) => n.body)).toEqual(['B', 'again']);
  });

  it('a failed write keeps its record, reports why, retries with a growing pause and clears once stored', async () => {
    db.fail = Object.assign(new Error('full'), { name: 'QuotaExceededError' });
    saver.schedule(rec('a', 'A'));
    await vi.advanceTimersByTimeAsync(400);
    expect(statuses).toEqual(['нет места на диске']);
    expect(saver.failing).toBe('нет места на диске');
    expect(saver.holds('a')).toBe(true);
    expect(broadcasts).toEqual([]);

    // Typing on while it fails: the newer whole record replaces the failed one.
    saver.schedule(rec('a', 'AB'));
    await vi.advanceTimersByTimeAsync(RETRY_FIRST_MS); // first retry fails too
    await vi.advanceTimersByTimeAsync(RETRY_FIRST_MS); // the second waits twice as long
    expect(db.writes).toEqual([]);
    db.fail = null;
    await vi.advanceTimersByTimeAsync(RETRY_FIRST_MS);
    expect(db.writes.map((n) => n.body)).toEqual(['AB']);
    expect(statuses).toEqual(['нет места на диске', null]);
    expect(saver.holds('a')).toBe(false);
    expect(broadcasts).toEqual(['a']);
  });

  it('flush tries a failed record at once, without waiting for the retry pause', async () => {
    db.fail = new Error('boom');
    saver.schedule(rec('a', 'A'));
    await vi.advanceTimersByTimeAsync(400);
    db.fail = null;
    expect(await saver.flush()).toBe(true);
    expect(db.writes.map((n) => n.body)).toEqual(['A']);
  });

  it('flush answers whether everything is stored, so closing and quitting can wait', async () => {
    expect(await saver.flush()).toBe(true); // nothing to write
    saver.schedule(rec('a', 'A'));
    db.fail = Object.assign(new Error('full'), { name: 'QuotaExceededError' });
    expect(await saver.flush()).toBe(false); // the pending record was refused
    expect(saver.holds('a')).toBe(true);
    expect(await saver.flush()).toBe(false); // and again: it is still kept, not dropped
    // The store takes writes again: the kept record goes with the next flush.
    db.fail = null;
    saver.schedule(rec('b', 'B'));
    expect(await saver.flush()).toBe(true);
    expect(db.writes.map((n) => n.body).sort()).toEqual(['A', 'B']);
    expect(statuses).toEqual(['нет места на диске', null]);
    // Nothing could be read or written at start: an edit made in memory is not stored.
    saver.unwritable(new Error('closed'), async () => {
      throw new Error('closed');
    });
    saver.schedule(rec('c', 'C'));
    expect(await saver.flush()).toBe(false);
  });

  it('saveNow reports whether the first write got through', async () => {
    expect(await saver.saveNow(rec('n', ''))).toBe(true);
    db.fail = new Error('boom');
    const second = saver.saveNow(rec('m', ''));
    await vi.advanceTimersByTimeAsync(0);
    expect(await second).toBe(false);
    expect(saver.holds('m')).toBe(true);
  });

  it('holds a note while its write is running, so a re-read cannot replace newer text', async () => {
    let open!: () => void;
    db.gate = new Promise((r) => (open = r));
    saver.schedule(rec('a', 'A'));
    await vi.advanceTimersByTimeAsync(400);
    expect(saver.holds('a')).toBe(true);
    open();
    db.gate = null;
    await vi.advanceTimersByTimeAsync(0);
    expect(saver.holds('a')).toBe(false);
  });

  it('merges a change another window stored meanwhile and hands the result to the view', async () => {
    const base = rec('a', '- [ ] A\n- [ ] B\n- [ ] C', 10);
    db.records.set('a', base);
    saver.loaded(base);
    // The other window ticked C and stored it.
    db.records.set('a', rec('a', '- [ ] A\n- [ ] B\n- [x] C', 20));
    saver.schedule(rec('a', '- [x] A\n- [ ] B\n- [ ] C', 15));
    await vi.advanceTimersByTimeAsync(400);
    expect(db.records.get('a')!.body).toBe('- [x] A\n- [ ] B\n- [x] C');
    expect(adopted.map((n) => n.body)).toEqual(['- [x] A\n- [ ] B\n- [x] C']);
    // The next write is built on the merge: no conflict, nothing lost.
    saver.schedule({ ...adopted[0], body: '- [x] A\n- [x] B\n- [x] C' });
    await vi.advanceTimersByTimeAsync(400);
    expect(db.records.get('a')!.body).toBe('- [x] A\n- [x] B\n- [x] C');
    expect(conflicts).toEqual([]);
  });

  it('an overlapping change keeps the other version as a copy and announces it', async () => {
    const base = rec('a', '# План', 10);
    db.records.set('a', base);
    saver.loaded(base);
    db.records.set('a', rec('a', '# План\nиз панели', 20));
    saver.schedule(rec('a', '# План\nиз виджета', 15));
    await vi.advanceTimersByTimeAsync(400);
    expect(db.records.get('a')!.body).toBe('# План\nиз виджета');
    expect(db.records.get('copy')!.body).toBe('# План (конфликт)\nиз панели');
    expect(conflicts.map(([copy]) => copy.title)).toEqual(['План (конфликт)']);
    expect(broadcasts).toEqual(['a', 'copy']);
  });
});

describe('NoteSaver when nothing can be stored at start', () => {
  it('reports it, keeps new notes, and once the check passes writes them', async () => {
    vi.useFakeTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const db = new MemoryStore();
    const statuses: Array<string | null> = [];
    const saver = new NoteSaver(db, { written: () => {}, status: (s) => statuses.push(s) });
    let readable = false;
    const checked: boolean[] = [];
    saver.unwritable(new DOMException('Unable to open database file on disk', 'UnknownError'), async () => {
      checked.push(readable);
      if (!readable) throw new DOMException('Unable to open database file on disk', 'UnknownError');
    });
    expect(statuses).toEqual(['нет доступа к папке данных']);
    // A note made meanwhile waits for the retry, held in memory.
    const made = saver.saveNow(rec('n', 'в памяти'));
    await vi.advanceTimersByTimeAsync(RETRY_FIRST_MS);
    expect(saver.holds('n')).toBe(true);
    expect(db.records.size).toBe(0);
    readable = true;
    await vi.advanceTimersByTimeAsync(RETRY_FIRST_MS * 2);
    expect(await made).toBe(true);
    // The check ran before the waiting record was written, and then everything was stored.
    expect(checked.at(-1)).toBe(true);
    expect(db.records.get('n')?.body).toBe('в памяти');
    expect(statuses.at(-1)).toBeNull();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
});
