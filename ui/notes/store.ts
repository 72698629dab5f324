// The note database shared by every window: IndexedDB "pelmar", store "notes". Every operation
// opens its own connection and closes it when its transaction completes, so windows never hold
// a connection between operations. Also the "note-changed" broadcast between windows.
import { emit, listen } from '../shell';
import { byPinnedThenRecent } from './note';
import type { Note } from './note';
import { reconcile, type Reconciled } from './merge';

const DB_NAME = 'pelmar';
const DB_VERSION = 1;
const STORE = 'notes';
const NOTE_CHANGED = 'note-changed';

export interface NoteStore {
  /** Live notes, pinned first then most recent; ties keep ascending id order. */
  list(): Promise<Note[]>;
  /** The record with that id, deleted or not. */
  get(id: string): Promise<Note | undefined>;
  /** Writes the whole record (insert or replace); done once the write is committed. */
  save(note: Note): Promise<void>;
  /**
   * Writes `mine`, built on the stored version `base`, unless someone else stored a newer
   * version meanwhile: then both are kept (merge.ts). One transaction, so no other window can
   * write between the read and the write.
   */
  saveOver(base: Note | undefined, mine: Note): Promise<Reconciled>;
  /** Soft delete: stamps `deletedAt` and `updatedAt`; an unknown id writes nothing. */
  remove(id: string): Promise<void>;
  /** A write that changes nothing: fails when nothing can be written at all. */
  probe(): Promise<void>;
}

// Where connections come from. WebKit keeps the database in its network process; when that
// process dies, the document's own factory answers every request with "Connection to Indexed
// Database server lost" until the page is reloaded, while a factory of a fresh frame of the
// same origin talks to a new one. So a lost connection is retried through such a frame.
type FactorySource = () => IDBFactory | null;

function frameFactory(): IDBFactory | null {
  if (typeof document === 'undefined' || !document.body) return null;
  const frame = document.createElement('iframe');
  frame.setAttribute('aria-hidden', 'true');
  frame.tabIndex = -1;
  frame.style.display = 'none';
  document.body.appendChild(frame);
  let factory: IDBFactory | null = null;
  try {
    factory = (frame.contentWindow as (Window & typeof globalThis) | null)?.indexedDB ?? null;
  } catch {
    factory = null;
  }
  if (!factory) {
    frame.remove();
    return null;
  }
  lastFrame?.remove();
  lastFrame = frame;
  return factory;
}

let lastFrame: HTMLIFrameElement | null = null;
let freshFactory: FactorySource = frameFactory;
// null: the document's own factory, looked up per call so a test can replace it.
let current: IDBFactory | null = null;

/** Lets tests stand in for the fresh-frame factory. */
export function setFreshFactorySource(source: FactorySource | null): void {
  freshFactory = source ?? frameFactory;
  current = null;
}

const factory = (): IDBFactory => current ?? globalThis.indexedDB;

/** The connection to the database server is gone (its process died). */
function connectionLost(e: unknown): boolean {
  const err = e as { name?: string; message?: string } | null;
  return !!err && err.name === 'UnknownError' && /connection.*lost/i.test(String(err.message ?? ''));
}

/** A connection that is closing under us: a fresh one works. */
function connectionClosing(e: unknown): boolean {
  const err = e as { name?: string } | null;
  return !!err && err.name === 'InvalidStateError';
}

function openDatabase(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = factory().open(DB_NAME, DB_VERSION);
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(STORE)) {
        const notes = db.createObjectStore(STORE, { keyPath: 'id' });
        notes.createIndex('updatedAt', 'updatedAt', { unique: false, multiEntry: false });
      }
    };
    request.onsuccess = () => {
      const db = request.result;
      // Another window asking for a newer schema (none exists today) must not be blocked.
      db.onversionchange = () => db.close();
      resolve(db);
    };
    request.onerror = () => reject(request.error);
    request.onblocked = () => {};
  });
}

/**
 * One transaction on "notes". `work` issues its requests and returns a function that gives
 * the result; the operation completes only when the transaction has completed (committed),
 * and fails with the transaction's error when it aborts, even after every request succeeded
 * (a commit that found the disk full, say).
 */
function transact<T>(mode: IDBTransactionMode, work: (notes: IDBObjectStore) => () => T): Promise<T> {
  return openDatabase().then(
    (db) =>
      new Promise<T>((resolve, reject) => {
        let tx: IDBTransaction;
        try {
          tx = db.transaction(STORE, mode);
        } catch (e) {
          db.close();
          reject(e);
          return;
        }
        let result: (() => T) | null = null;
        let failure: unknown = null;
        tx.oncomplete = () => {
          db.close();
          try {
            resolve(result ? result() : (undefined as T));
          } catch (e) {
            reject(e);
          }
        };
        tx.onabort = () => {
          db.close();
          reject(tx.error ?? failure ?? new DOMException('Запись не завершена', 'AbortError'));
        };
        tx.onerror = (ev) => {
          const target = ev.target as IDBRequest | null;
          failure ??= target?.error ?? null;
        };
        try {
          result = work(tx.objectStore(STORE));
        } catch (e) {
          failure = e;
          try {
            tx.abort();
          } catch {
            // already finishing; its own abort or completion settles the promise
          }
        }
      }),
  );
}

/** `transact`, tried again once on a fresh connection when the old one was lost or closing. */
async function run<T>(mode: IDBTransactionMode, work: (notes: IDBObjectStore) => () => T): Promise<T> {
  try {
    return await transact(mode, work);
  } catch (e) {
    if (connectionLost(e)) {
      const fresh = freshFactory();
      if (!fresh) throw e;
      current = fresh;
    } else if (!connectionClosing(e)) {
      throw e;
    }
    return transact(mode, work);
  }
}

/** Reads one request's result once the transaction is done. */
function requestResult<T>(request: IDBRequest<T>): () => T {
  return () => request.result;
}

const isDeleted = (n: Note) => n.deletedAt !== null && n.deletedAt !== undefined && n.deletedAt !== 0;

/** The live records in list order; `records` in ascending id order, as get-all yields them. */
export function liveInListOrder(records: Note[]): Note[] {
  // Array.prototype.sort is stable, so equal notes keep ascending id order.
  return records.filter((n) => !isDeleted(n)).sort(byPinnedThenRecent);
}

// A key no note can have (notes are UUIDs): the start-up probe writes and deletes it.
const PROBE_KEY = '\u0000probe';

export const store: NoteStore = {
  async list() {
    return liveInListOrder(await run('readonly', (notes) => requestResult(notes.getAll() as IDBRequest<Note[]>)));
  },
  async get(id) {
    return run('readonly', (notes) => requestResult(notes.get(id) as IDBRequest<Note | undefined>));
  },
  async save(note) {
    await run('readwrite', (notes) => {
      notes.put(note);
      return () => undefined;
    });
  },
  async saveOver(base, mine) {
    return run('readwrite', (notes) => {
      let outcome: Reconciled | null = null;
      const read = notes.get(mine.id) as IDBRequest<Note | undefined>;
      read.onsuccess = () => {
        outcome = reconcile(base, mine, read.result, Date.now(), () => crypto.randomUUID());
        if (outcome.kind === 'deleted') return;
        notes.put(outcome.record);
        if (outcome.kind === 'conflict') notes.put(outcome.copy);
      };
      return () => outcome!;
    });
  },
  async remove(id) {
    await run('readwrite', (notes) => {
      const read = notes.get(id) as IDBRequest<Note | undefined>;
      read.onsuccess = () => {
        const note = read.result;
        if (!note) return;
        const now = Date.now();
        notes.put({ ...note, deletedAt: now, updatedAt: now });
      };
      return () => undefined;
    });
  },
  async probe() {
    await run('readwrite', (notes) => {
      // Inserted and taken out again in one transaction: nothing of it is ever stored.
      notes.delete(PROBE_KEY);
      notes.add({ id: PROBE_KEY });
      notes.delete(PROBE_KEY);
      return () => undefined;
    });
  },
};

/**
 * Why a write failed, in a few Russian words for the "Не сохранено: …" line. A commit that
 * aborts with no error of its own is what a full (or read-only) disk looks like here.
 */
export function saveFailureReason(e: unknown): string {
  const err = e as { name?: string; message?: string } | null;
  const name = err?.name ?? '';
  const message = String(err?.message ?? '');
  if (name === 'QuotaExceededError') return 'нет места на диске';
  if (name === 'AbortError') return 'диск переполнен или закрыт для записи';
  if (connectionLost(e)) return 'нет связи с хранилищем';
  if (/unable to open database|readonly|read-only/i.test(message)) return 'нет доступа к папке данных';
  if (name === 'DataCloneError' || name === 'DataError') return 'запись не принята хранилищем';
  return 'ошибка хранилища';
}

/** Tells every window (this one included) that the note has been saved. */
export async function broadcastNoteSaved(id: string): Promise<void> {
  try {
    await emit(NOTE_CHANGED, id);
  } catch (e) {
    console.warn('не удалось сообщить об изменении заметки:', e);
  }
}

/** Calls the handler with the id from every "note-changed"; returns the cancel function. */
export function onNoteSaved(handler: (id: string) => void): () => void {
  return listen<unknown>(NOTE_CHANGED, (id) => {
    if (typeof id === 'string') handler(id);
  });
}

/** Every stored record, deleted ones included, in ascending id order. */
export function allRecords(): Promise<Note[]> {
  return run<Note[]>('readonly', (notes) => requestResult(notes.getAll()));
}

/** Removes the records for good (emptying the trash) in one transaction; unknown ids are no error. */
export async function eraseNotes(ids: readonly string[]): Promise<void> {
  if (ids.length === 0) return;
  await run<void>('readwrite', (notes) => {
    for (const id of ids) notes.delete(id);
    return () => undefined;
  });
}
