// Deleted notes stay in the store with `deletedAt` set; this is what the trash does with them:
// list them, bring one back, and let them go for good after a while or on request.
import type { Note } from './note';
import { allRecords, eraseNotes, store } from './store';

/** How long a deleted note waits in the trash before it is removed at a start. */
export const TRASH_KEEP_MS = 30 * 24 * 60 * 60 * 1000;

const deletedAtOf = (n: Note): number => (typeof n.deletedAt === 'number' ? n.deletedAt : 0);

/** The deleted records, the most recently deleted first. */
export function deletedNewestFirst(records: readonly Note[]): Note[] {
  return records.filter((n) => deletedAtOf(n) !== 0).sort((a, b) => deletedAtOf(b) - deletedAtOf(a));
}

/** Ids of the deleted records that have waited longer than the keeping time at `now`. */
export function expiredIds(records: readonly Note[], now: number): string[] {
  return records.filter((n) => deletedAtOf(n) !== 0 && now - deletedAtOf(n) > TRASH_KEEP_MS).map((n) => n.id);
}

/** The record live again; every other field, `updatedAt` included, stays as it is. */
export function revived(note: Note): Note {
  return { ...note, deletedAt: null };
}

export async function listTrash(): Promise<Note[]> {
  return deletedNewestFirst(await allRecords());
}

/** Writes the record back live and answers what was written. */
export async function restoreNote(note: Note): Promise<Note> {
  const live = revived(note);
  await store.save(live);
  return live;
}

/** Removes the deleted notes that have waited too long; answers how many went. */
export async function purgeExpired(now = Date.now()): Promise<number> {
  const ids = expiredIds(await allRecords(), now);
  await eraseNotes(ids);
  return ids.length;
}

/** Removes the given deleted notes for good; a record that is live again meanwhile stays. */
export async function emptyTrash(ids: readonly string[]): Promise<void> {
  const stillDeleted = new Set(deletedNewestFirst(await allRecords()).map((n) => n.id));
  await eraseNotes(ids.filter((id) => stillDeleted.has(id)));
}
