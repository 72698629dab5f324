// The note database over a real IndexedDB implementation (fake-indexeddb), a fresh profile per
// test, and the "note-changed" broadcast outside and inside the application.
import { IDBDatabase as FakeDatabase, IDBFactory, IDBObjectStore as FakeObjectStore } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Note } from './note';
import { broadcastNoteSaved, onNoteSaved, saveFailureReason, setFreshFactorySource, store } from './store';
import { withBody } from './text';

function note(id: string, updatedAt: number, extra: Partial<Note> = {}): Note {
  return { id, title: id, body: id, tags: [], pinned: false, createdAt: 1, updatedAt, deletedAt: null, ...extra };
}

function openRaw(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const r = indexedDB.open('pelmar');
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
}

beforeEach(() => {
  globalThis.indexedDB = new IDBFactory();
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('store', () => {
  it('first list on an empty profile creates the schema and yields nothing', async () => {
    expect(await store.list()).toEqual([]);
    const db = await openRaw();
    expect(db.version).toBe(1);
    expect([...db.objectStoreNames]).toEqual(['notes']);
    const notes = db.transaction('notes').objectStore('notes');
    expect(notes.keyPath).toBe('id');
    expect(notes.autoIncrement).toBe(false);
    expect([...notes.indexNames]).toEqual(['updatedAt']);
    const index = notes.index('updatedAt');
    expect([index.keyPath, index.unique, index.multiEntry]).toEqual(['updatedAt', false, false]);
    db.close();
  });

  it('save inserts and replaces whole records; get returns them or undefined', async () => {
    await store.save(note('a', 10, { tags: ['x'], body: 'первый' }));
    expect(await store.get('a')).toEqual(note('a', 10, { tags: ['x'], body: 'первый' }));
    await store.save(note('a', 20));
    expect(await store.get('a')).toEqual(note('a', 20));
    expect(await store.get('missing')).toBeUndefined();
  });

  it('lists pinned first, then most recent, equal times in ascending id order', async () => {
    // saved in scrambled order; ids tie-break by code units (upper-case before lower-case)
    const records = [
      note('m', 100), note('b', 100), note('Z', 100), note('p2', 5, { pinned: true }),
      note('p1', 5, { pinned: true }), note('new', 900), note('pOld', 1, { pinned: true }),
    ];
    for (const r of records) await store.save(r);
    expect((await store.list()).map((n) => n.id)).toEqual(['p1', 'p2', 'pOld', 'new', 'Z', 'b', 'm']);
  });

  it('remove stamps deletedAt = updatedAt = now; list hides the note, get still has it', async () => {
    await store.save(note('a', 10));
    await store.save(note('b', 20));
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(12_345);
    await store.remove('a');
    vi.useRealTimers();
    expect((await store.list()).map((n) => n.id)).toEqual(['b']);
    expect(await store.get('a')).toEqual({ ...note('a', 12_345), deletedAt: 12_345 });
  });

  it('remove of an unknown id completes and writes nothing', async () => {
    await store.save(note('a', 10));
    const put = vi.spyOn(FakeObjectStore.prototype, 'put');
    await expect(store.remove('nope')).resolves.toBeUndefined();
    expect(put).not.toHaveBeenCalled();
    expect(await store.list()).toHaveLength(1);
  });

  it.each([
    ['null', null, true],
    ['zero', 0, true],
    ['a time', 5, false],
  ])('deletedAt %s: listed %s', async (_, deletedAt, listed) => {
    await store.save({ ...note('a', 1), deletedAt } as Note);
    expect((await store.list()).length).toBe(listed ? 1 : 0);
  });

  it('closes the connection of every operation', async () => {
    await new Promise((r) => setTimeout(r, 0)); // let the previous test's last transaction finish
    const close = vi.spyOn(FakeDatabase.prototype, 'close');
    await store.save(note('a', 1));
    await store.list();
    await store.get('a');
    await store.remove('a'); // read and write in one transaction
    await new Promise((r) => setTimeout(r, 0));
    // one distinct connection per operation, each closed
    expect(new Set(close.mock.contexts).size).toBe(4);
  });

  it('fails a save with the storage error and leaves the store usable', async () => {
    await expect(store.save({ title: 'без id' } as unknown as Note)).rejects.toThrow();
    await store.save(note('ok', 1));
    expect((await store.list()).map((n) => n.id)).toEqual(['ok']);
  });

  it('a save counts only once its transaction has committed: an abort after the put fails it', async () => {
    const put = FakeObjectStore.prototype.put;
    vi.spyOn(FakeObjectStore.prototype, 'put').mockImplementation(function (this: IDBObjectStore, ...args: any[]) {
      const request = (put as any).apply(this, args) as IDBRequest;
      // The request succeeds; the commit does not (what a full disk does).
      request.addEventListener('success', () => request.transaction!.abort());
      return request;
    });
    const failed = await store.save(note('a', 1)).then(
      () => null,
      (e) => e,
    );
    expect(failed).toMatchObject({ name: 'AbortError' });
    expect(saveFailureReason(failed)).toBe('диск переполнен или закрыт для записи');
    vi.restoreAllMocks();
    expect(await store.get('a')).toBeUndefined();
  });

  it('a lost database connection is opened again on a fresh factory and the write goes through', async () => {
    const live = globalThis.indexedDB;
    let deadOpens = 0;
    // The document's own factory after the database process died: every open fails.
    globalThis.indexedDB = {
      open() {
        deadOpens++;
        const request: any = {};
        setTimeout(() => {
          request.error = new DOMException('Connection to Indexed Database server lost. Refresh the page to try again', 'UnknownError');
          request.onerror?.();
        }, 0);
        return request;
      },
    } as unknown as IDBFactory;
    setFreshFactorySource(() => live);
    try {
      await store.save(note('a', 1));
      await store.save(note('b', 2));
      expect((await store.list()).map((n) => n.id)).toEqual(['b', 'a']);
      expect(deadOpens).toBe(1); // the fresh connection is kept for later operations
    } finally {
      setFreshFactorySource(null);
    }
  });

  it('a connection closing under a transaction is retried on a new one', async () => {
    const transaction = FakeDatabase.prototype.transaction;
    vi.spyOn(FakeDatabase.prototype, 'transaction')
      .mockImplementationOnce(() => {
        throw new DOMException('The database connection is closing.', 'InvalidStateError');
      })
      .mockImplementation(function (this: IDBDatabase, ...args: any[]) {
        return (transaction as any).apply(this, args);
      });
    await store.save(note('a', 1));
    expect((await store.get('a'))?.updatedAt).toBe(1);
  });

  it('saveOver keeps a change stored by another window meanwhile', async () => {
    const base = withBody(note('a', 1), '- [ ] A\n- [ ] B');
    await store.save(base);
    await store.save({ ...withBody(base, '- [ ] A\n- [x] B'), updatedAt: 50 }); // the other window
    const mine = withBody(base, '- [x] A\n- [ ] B');
    const outcome = await store.saveOver(base, mine);
    expect(outcome.kind).toBe('write');
    expect((await store.get('a'))?.body).toBe('- [x] A\n- [x] B');

    // Over the version it was built on, a write is plain; over a deleted note, nothing is written.
    const stored = (await store.get('a'))!;
    await store.saveOver(stored, withBody(stored, 'дальше'));
    expect((await store.get('a'))?.body).toBe('дальше');
    await store.remove('a');
    expect((await store.saveOver(stored, withBody(stored, 'поздно'))).kind).toBe('deleted');
    expect((await store.get('a'))?.body).toBe('дальше');
  });

  it.each([
    [new DOMException('quota', 'QuotaExceededError'), 'нет места на диске'],
    [new DOMException('Connection to Indexed Database server lost. Refresh the page to try again', 'UnknownError'), 'нет связи с хранилищем'],
    [new DOMException('Unable to open database file on disk', 'UnknownError'), 'нет доступа к папке данных'],
    [new Error('что-то ещё'), 'ошибка хранилища'],
  ])('failure reason of %s', (error, reason) => {
    expect(saveFailureReason(error)).toBe(reason);
  });

  it('a read after a save in another "window" sees the write', async () => {
    await Promise.all([store.save(note('a', 1)), store.save(note('a', 2))]);
    expect((await store.get('a'))?.updatedAt).toBe(2);
  });
});

describe('note-changed outside the application', () => {
  it('broadcast sends nothing and the subscription never fires', async () => {
    const handler = vi.fn();
    const cancel = onNoteSaved(handler);
    await expect(broadcastNoteSaved('a')).resolves.toBeUndefined();
    await new Promise((r) => setTimeout(r, 10));
    expect(handler).not.toHaveBeenCalled();
    expect(() => cancel()).not.toThrow();
  });
});

describe('note-changed inside the application', () => {
  const g = globalThis as any;
  let requests: any[];

  // A minimal host: confirms subscriptions and delivers broadcasts to this document too.
  async function loadWithHost() {
    requests = [];
    g.window = g;
    g.webkit = {
      messageHandlers: {
        shell: {
          postMessage: async (raw: string) => {
            const req = JSON.parse(raw);
            requests.push(req);
            if (req.op === 'event.emit') setTimeout(() => g.__listorikShell.dispatch(req.event, req.payload), 0);
            return { ok: null };
          },
        },
      },
    };
    vi.resetModules();
    return import('./store');
  }

  afterEach(() => {
    delete g.webkit;
    delete g.window;
    delete g.__listorikShell;
    vi.resetModules();
  });

  it('the sending window receives its own broadcast', async () => {
    const S = await loadWithHost();
    const got: string[] = [];
    S.onNoteSaved((id) => got.push(id));
    await S.broadcastNoteSaved('id-1');
    await vi.waitFor(() => expect(got).toEqual(['id-1']));
    expect(requests.filter((r) => r.op === 'event.emit')).toEqual([
      { op: 'event.emit', event: 'note-changed', payload: 'id-1' },
    ]);
  });

  it('a cancel made at once still removes the subscription once it is in place', async () => {
    const S = await loadWithHost();
    const handler = vi.fn();
    S.onNoteSaved(handler)();
    await S.broadcastNoteSaved('id-2');
    await new Promise((r) => setTimeout(r, 10));
    expect(handler).not.toHaveBeenCalled();
  });

  it('ignores a payload that is not an id', async () => {
    const S = await loadWithHost();
    const handler = vi.fn();
    S.onNoteSaved(handler);
    await new Promise((r) => setTimeout(r, 0));
    g.__listorikShell.dispatch('note-changed', { id: 'x' });
    g.__listorikShell.dispatch('note-changed', 'y');
    expect(handler.mock.calls).toEqual([['y']]);
  });
});
