// Two windows may change one note between their saves. Before a window writes its record it
// compares the stored one with the version its text was built on (its base): when someone else
// saved meanwhile, the two changes are merged line by line where they touch different lines;
// where they overlap, the other version is kept as a note of its own. Nothing is dropped.
import type { Note } from './note';
import { deriveTitle, withBody } from './text';

export const CONFLICT_SUFFIX = ' (конфликт)';
// Titles are cut at this many UTF-16 units (text.ts).
const TITLE_LIMIT = 120;

/** A replaced run of base lines [start, end) and what it became. */
interface Hunk {
  start: number;
  end: number;
  lines: string[];
}

// Above this many cells the middle part is not diffed line by line but treated as one change:
// a merge then falls back to keeping both versions, which loses nothing.
const MAX_DIFF_CELLS = 4_000_000;

/** The changes that turn `base` into `next`, as hunks over base lines in ascending order. */
function hunks(base: string[], next: string[]): Hunk[] {
  let head = 0;
  while (head < base.length && head < next.length && base[head] === next[head]) head++;
  let tail = 0;
  while (
    tail < base.length - head &&
    tail < next.length - head &&
    base[base.length - 1 - tail] === next[next.length - 1 - tail]
  ) {
    tail++;
  }
  const n = base.length - head - tail;
  const m = next.length - head - tail;
  if (n === 0 && m === 0) return [];
  if (n === 0 || m === 0 || (n + 1) * (m + 1) > MAX_DIFF_CELLS) {
    return [{ start: head, end: head + n, lines: next.slice(head, head + m) }];
  }
  // Longest common subsequence of the middle parts, table filled from the end.
  const w = m + 1;
  const lcs = new Uint32Array((n + 1) * w);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      lcs[i * w + j] =
        base[head + i] === next[head + j]
          ? lcs[(i + 1) * w + j + 1] + 1
          : Math.max(lcs[(i + 1) * w + j], lcs[i * w + j + 1]);
    }
  }
  const out: Hunk[] = [];
  let i = 0;
  let j = 0;
  let open: Hunk | null = null;
  while (i < n || j < m) {
    if (i < n && j < m && base[head + i] === next[head + j]) {
      if (open) out.push(open);
      open = null;
      i++;
      j++;
    } else if (j < m && (i === n || lcs[i * w + j + 1] >= lcs[(i + 1) * w + j])) {
      open ??= { start: head + i, end: head + i, lines: [] };
      open.lines.push(next[head + j]);
      j++;
    } else {
      open ??= { start: head + i, end: head + i, lines: [] };
      open.end = head + i + 1;
      i++;
    }
  }
  if (open) out.push(open);
  return out;
}

const sameLines = (a: string[], b: string[]) => a.length === b.length && a.every((l, k) => l === b[k]);

/** Whether two hunks touch the same base lines or insert at the same place. */
function overlap(a: Hunk, b: Hunk): boolean {
  if (a.start === b.start) return true;
  return a.start < b.end && b.start < a.end;
}

/**
 * Three-way merge by lines: the text with both changes of `base` applied, or null when they
 * overlap (two changes of the same lines, or two insertions at the same place). Identical
 * changes on both sides count once.
 */
export function merge3(base: string, mine: string, theirs: string): string | null {
  if (mine === theirs) return mine;
  if (mine === base) return theirs;
  if (theirs === base) return mine;
  const b = base.split('\n');
  const ours = hunks(b, mine.split('\n'));
  const other = hunks(b, theirs.split('\n'));
  const out: string[] = [];
  let at = 0;
  let i = 0;
  let j = 0;
  while (i < ours.length || j < other.length) {
    let h: Hunk;
    const a = ours[i];
    const c = other[j];
    if (a && c && overlap(a, c)) {
      if (a.start !== c.start || a.end !== c.end || !sameLines(a.lines, c.lines)) return null;
      h = a;
      i++;
      j++;
    } else if (a && (!c || a.start < c.start || (a.start === c.start && a.end <= c.end))) {
      h = a;
      i++;
    } else {
      h = c;
      j++;
    }
    for (; at < h.start; at++) out.push(b[at]);
    out.push(...h.lines);
    at = h.end;
  }
  for (; at < b.length; at++) out.push(b[at]);
  return out.join('\n');
}

/** The body of a conflict copy: its title line says so, by the same rules that make titles. */
export function conflictBody(body: string): string {
  const lines = body.split('\n');
  const k = lines.findIndex((l) => l.trim() !== '');
  if (k >= 0 && !lines[k].trimStart().startsWith('```')) {
    const changed = lines.slice();
    changed[k] = lines[k].trimEnd() + CONFLICT_SUFFIX;
    const next = changed.join('\n');
    if (deriveTitle(next) === deriveTitle(body) + CONFLICT_SUFFIX) return next;
  }
  // The title line cannot carry the mark (a fence, or a title at its length limit): a line
  // of its own goes first.
  const own = deriveTitle(body);
  const name = own && !own.startsWith('```') ? own : 'Без названия';
  const title = name.slice(0, TITLE_LIMIT - CONFLICT_SUFFIX.length) + CONFLICT_SUFFIX;
  return body === '' ? title : `${title}\n${body}`;
}

/** Same stored version: nothing was written over it since. */
export function sameVersion(a: Note, b: Note): boolean {
  return a.updatedAt === b.updatedAt && a.body === b.body && a.pinned === b.pinned && a.deletedAt === b.deletedAt;
}

export type Reconciled =
  /** Write `record` (the window's own record, or merged with the stored one). */
  | { kind: 'write'; record: Note }
  /** Write `record` and keep the stored version as the new note `copy`. */
  | { kind: 'conflict'; record: Note; copy: Note }
  /** The note was deleted meanwhile: a late change does not bring it back. */
  | { kind: 'deleted' };

/**
 * What a window writes when it saves `mine`, built on `base`, over `stored` (the record now in
 * the database). `now` and `newId` make the times and the id of a conflict copy.
 */
export function reconcile(
  base: Note | undefined,
  mine: Note,
  stored: Note | undefined,
  now: number,
  newId: () => string,
): Reconciled {
  if (!stored) return { kind: 'write', record: mine };
  if (stored.deletedAt !== null && stored.deletedAt !== undefined && stored.deletedAt !== 0) return { kind: 'deleted' };
  const later = Math.max(now, mine.updatedAt, stored.updatedAt + 1);
  if (base && sameVersion(base, stored)) return { kind: 'write', record: mine };
  if (stored.body === mine.body && stored.pinned === mine.pinned) {
    return { kind: 'write', record: { ...mine, updatedAt: Math.max(mine.updatedAt, stored.updatedAt) } };
  }
  const pinned = base && mine.pinned === base.pinned ? stored.pinned : mine.pinned;
  const merged = base ? merge3(base.body, mine.body, stored.body) : null;
  if (merged !== null) {
    const record = merged === mine.body ? { ...mine } : withBody(mine, merged);
    return { kind: 'write', record: { ...record, pinned, updatedAt: later } };
  }
  const copyBody = conflictBody(stored.body);
  const copy: Note = {
    ...withBody(stored, copyBody),
    id: newId(),
    pinned: false,
    createdAt: later,
    updatedAt: later,
    deletedAt: null,
  };
  return { kind: 'conflict', record: { ...mine, pinned, updatedAt: later }, copy };
}
