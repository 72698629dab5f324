// Keeping the panel's list in order while one note changes. Typing changes one entry of an
// otherwise ordered list, so the entry is moved to its place instead of sorting everything.
import { byPinnedThenRecent, type Note } from '../notes/note';

// Lists made here are in list order and nobody changes a list once made: one of them needs no
// check of its order (a comparison of every neighbour, on every keystroke, with 10 000 notes).
const ordered = new WeakSet<readonly Note[]>();

function inOrder(list: Note[]): Note[] {
  ordered.add(list);
  return list;
}

/** A stable sort by the list order; the input is left as it was. */
export function sortedNotes(list: readonly Note[]): Note[] {
  return inOrder(list.slice().sort(byPinnedThenRecent));
}

/**
 * The list with the entry of next's id replaced and the whole list in list order, exactly as a
 * stable sort of the replaced list would leave it; null when no entry has that id.
 */
export function replaceAndSort(list: readonly Note[], next: Note): Note[] | null {
  const i = list.findIndex((n) => n.id === next.id);
  if (i < 0) return null;
  const rest = list.slice(0, i).concat(list.slice(i + 1));
  for (let k = ordered.has(list) ? rest.length : 1; k < rest.length; k++) {
    if (byPinnedThenRecent(rest[k - 1], rest[k]) > 0) {
      // Out of order elsewhere (a new note stands at the head): sort it all.
      const copy = list.slice();
      copy[i] = next;
      return inOrder(copy.sort(byPinnedThenRecent));
    }
  }
  // Entries that tie with next keep their old side of it, as a stable sort keeps them.
  const lo = bound(rest, next, (c) => c < 0);
  const hi = bound(rest, next, (c) => c <= 0);
  const at = Math.min(Math.max(i, lo), hi);
  rest.splice(at, 0, next);
  return inOrder(rest);
}

/** The first index whose entry does not satisfy before(compare(entry, note)). */
function bound(list: readonly Note[], note: Note, before: (c: number) => boolean): number {
  let lo = 0;
  let hi = list.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (before(byPinnedThenRecent(list[mid], note))) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}
