// The note database shared by every window: IndexedDB "pelmar", store "notes". Every operation
// opens its own connection and closes it when its transaction completes, so windows never hold
// a connection between operations. Also the "note-changed" broadcast between windows.
import { emit, listen } from '../shell';
import { byPinnedThenRecent } from './note';
import type { Note } from './note';

const DB_NAME = 'pelmar';
const DB_VERSION = 1;
const STORE = 'notes';
const NOTE_CHANGED = 'note-changed';

export interface NoteStore {
  /** Live notes, pinned first then most recent; ties keep ascending id order. */
  list(): Promise<Note[]>;
  /** The record with that id, deleted or not. */
  get(id: string): Promise<Note | undefined>;
  /** Writes the whole record (insert or replace). */
  save(note: Note): Promise<void>;
  /** Soft delete: stamps `deletedAt` and `updatedAt`; an unknown id writes nothing. */
  remove(id: string): Promise<void>;
}

function openDatabase(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    // Looked up per call so a test (or a later profile swap) can replace the factory.
    const request = globalThis.indexedDB.open(DB_NAME, DB_VERSION);
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(STORE)) {
        const notes = db.createObjectStore(STORE, { keyPath: 'id' });
        notes.createIndex('updatedAt', 'updatedAt', { unique: false, multiEntry: false });
      }
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

/** One store operation: one connection, one transaction, one request. */
async function run<T>(mode: IDBTransactionMode, issue: (notes: IDBObjectStore) => IDBRequest<T>): Promise<T> {
  const db = await openDatabase();
  return new Promise<T>((resolve, reject) => {
    let tx: IDBTransaction;
    try {
      tx = db.transaction(STORE, mode);
    } catch (e) {
      db.close();
      reject(e);
      return;
    }
    // A failed request aborts the transaction; the connection is closed either way.
    tx.oncomplete = () => db.close();
    tx.onabort = () => db.close();
    // A request that cannot even be issued (an invalid key, say) throws here; the empty
    // transaction then completes and closes the connection.
    const request = issue(tx.objectStore(STORE));
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

const isDeleted = (n: Note) => n.deletedAt !== null && n.deletedAt !== undefined && n.deletedAt !== 0;

/** The live records in list order; `records` in ascending id order, as get-all yields them. */
export function liveInListOrder(records: Note[]): Note[] {
  // Array.prototype.sort is stable, so equal notes keep ascending id order.
  return records.filter((n) => !isDeleted(n)).sort(byPinnedThenRecent);
}

export const store: NoteStore = {
  async list() {
    return liveInListOrder(await run<Note[]>('readonly', (notes) => notes.getAll()));
  },
  async get(id) {
    return run<Note | undefined>('readonly', (notes) => notes.get(id));
  },
  async save(note) {
    await run<IDBValidKey>('readwrite', (notes) => notes.put(note));
  },
  async remove(id) {
    const note = await store.get(id);
    if (!note) return;
    const now = Date.now();
    await store.save({ ...note, deletedAt: now, updatedAt: now });
  },
};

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
