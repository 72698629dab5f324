// Everything the views show about a note besides its text is derived here from the body: title,
// tags, snippet, checklist counter, search, tag chips and the relative time of the last change.
// Text is handled as UTF-16 code units; "whitespace" is the set JavaScript's \s and trim() use.
import type { Note } from './note';

/** One tag chip: a lower-case tag and the number of notes that carry it. */
export interface TagCount {
  tag: string;
  count: number;
}

/** Checklist counter: ticked lines and all checklist lines (total ≥ 1). */
export interface Progress {
  done: number;
  total: number;
}

const TITLE_LIMIT = 120;
const SNIPPET_LIMIT = 90;

const BLANK = /^\s*$/;
const HEADING_MARKS = /^#{1,6}\s*/;
const CHECKLIST_MARKER = /^[-*]\s*\[[ xX]\]\s*/;
const TAG = /(?:^|\s)#([\p{L}\p{N}_-]{1,32})/gu;
const WHITESPACE_RUN = /\s+/;

const isBlank = (line: string) => BLANK.test(line);

/** A copy of the note with a new body and everything derived from it; `updatedAt` is now. */
export function withBody(note: Note, body: string): Note {
  return {
    ...note,
    body,
    title: deriveTitle(body),
    tags: extractTags(body),
    updatedAt: Date.now(),
  };
}

/** The first non-blank line without heading marks or a checklist marker, at most 120 units. */
export function deriveTitle(body: string): string {
  const line = body.split('\n').find((l) => !isBlank(l));
  if (line === undefined) return '';
  return line.replace(HEADING_MARKS, '').replace(CHECKLIST_MARKER, '').trim().slice(0, TITLE_LIMIT);
}

/** Tags: "#" at the start or after whitespace, then 1–32 letters, numbers, "_" or "-". */
export function extractTags(body: string): string[] {
  const found = new Set<string>();
  for (const m of body.matchAll(TAG)) found.add(m[1].toLowerCase());
  // Default sort compares UTF-16 code units, which is the order tags are stored in.
  return [...found].sort();
}

// Lower-cased "title LF body" per note object. Notes are immutable values, but the cache still
// checks that title and body are the very strings it was built from, so a record changed in
// place is searched by its current text.
interface Haystack {
  title: string;
  body: string;
  text: string;
}
const haystacks = new WeakMap<Note, Haystack>();

function haystackOf(note: Note): string {
  const cached = haystacks.get(note);
  if (cached && cached.title === note.title && cached.body === note.body) return cached.text;
  const text = `${note.title}\n${note.body}`.toLowerCase();
  haystacks.set(note, { title: note.title, body: note.body, text });
  return text;
}

// The last search, so that typing on (each old term contained in a new term, hence no new
// matches) only looks again at the notes that matched before. It is trusted only for the very
// same notes in the same order whose title, body and tags are still the same values.
interface Seen {
  note: Note;
  title: string;
  body: string;
  tags: readonly string[];
  matched: boolean;
}
interface LastSearch {
  notes: readonly Note[];
  terms: string[];
  tag: string | null;
  seen: Seen[];
}
let lastSearch: LastSearch | null = null;

function narrows(previous: LastSearch, notes: readonly Note[], terms: string[], tag: string | null): boolean {
  if (previous.notes !== notes || previous.tag !== tag || previous.seen.length !== notes.length) return false;
  return previous.terms.every((old) => terms.some((t) => t.includes(old)));
}

function matches(note: Note, terms: string[], tag: string | null): boolean {
  if (tag !== null && !(Array.isArray(note.tags) && note.tags.includes(tag))) return false;
  if (terms.length === 0) return true;
  const hay = haystackOf(note);
  for (const t of terms) if (!hay.includes(t)) return false;
  return true;
}

/** Notes that carry the tag (if one is given) and contain every query term, in given order. */
export function searchNotes(notes: readonly Note[], query: string, tag?: string | null): Note[] {
  const terms = query.toLowerCase().split(WHITESPACE_RUN).filter((t) => t !== '');
  const wantTag = tag ? tag : null;
  const previous = lastSearch !== null && narrows(lastSearch, notes, terms, wantTag) ? lastSearch.seen : null;
  const seen = new Array<Seen>(notes.length);
  const result: Note[] = [];
  for (let i = 0; i < notes.length; i++) {
    const note = notes[i];
    const before = previous?.[i];
    const unchanged =
      before !== undefined &&
      before.note === note &&
      before.title === note.title &&
      before.body === note.body &&
      before.tags === note.tags;
    const matched = unchanged && !before.matched ? false : matches(note, terms, wantTag);
    seen[i] = { note, title: note.title, body: note.body, tags: note.tags, matched };
    if (matched) result.push(note);
  }
  lastSearch = { notes, terms, tag: wantTag, seen };
  return result;
}

const collators = new Map<string, Intl.Collator>();
function collator(locale: string | undefined): Intl.Collator {
  const key = locale ?? '';
  let c = collators.get(key);
  if (!c) collators.set(key, (c = new Intl.Collator(locale)));
  return c;
}

// Tags as small integers per note object, so that counting 10 000 notes is array arithmetic.
// Checked against the note's current tags on every use (same array, same strings).
const tagIds = new Map<string, number>();
const tagNames: string[] = [];
interface TagRow {
  tags: readonly string[];
  copy: string[];
  ids: Int32Array;
}
const tagRows = new WeakMap<Note, TagRow>();

function tagIdsOf(note: Note): Int32Array | null {
  const tags = note.tags;
  if (!Array.isArray(tags)) return null;
  const row = tagRows.get(note);
  if (row && row.tags === tags && row.copy.length === tags.length && row.copy.every((t, i) => t === tags[i])) {
    return row.ids;
  }
  const ids = new Int32Array(tags.length);
  tags.forEach((tag, i) => {
    let id = tagIds.get(tag);
    if (id === undefined) {
      id = tagNames.length;
      tagIds.set(tag, id);
      tagNames.push(tag);
    }
    ids[i] = id;
  });
  tagRows.set(note, { tags, copy: tags.slice(), ids });
  return ids;
}

/**
 * Tag chips: one entry per tag with the number of notes carrying it, most used first; equal
 * counts in the collation order of the locale (the web view's default unless one is given).
 */
export function tagStats(notes: readonly Note[], locale?: string): TagCount[] {
  const rows: Int32Array[] = [];
  for (const note of notes) {
    const ids = tagIdsOf(note);
    if (ids) rows.push(ids);
  }
  const counts = new Int32Array(tagNames.length);
  const firstSeen: number[] = [];
  for (const ids of rows) {
    for (let i = 0; i < ids.length; i++) {
      if (counts[ids[i]]++ === 0) firstSeen.push(ids[i]);
    }
  }
  const compare = collator(locale).compare;
  // Entries start in order of first appearance, as counting into a map would leave them.
  return firstSeen
    .map((id) => ({ tag: tagNames[id], count: counts[id] }))
    .sort((a, b) => b.count - a.count || compare(a.tag, b.tag));
}

/** One line of text after the title line, without Markdown marks, at most 90 units. */
export function noteSnippet(body: string): string {
  const lines = body.split('\n');
  const titleAt = lines.findIndex((l) => !isBlank(l));
  const rest = titleAt === -1 ? lines : lines.slice(titleAt + 1);
  return rest
    .join(' ')
    .replace(/^#{1,6}\s*/gm, '')
    .replace(/[-*]\s*\[[ xX]\]\s*/g, '')
    .replace(/[*_`>#]/g, '')
    .replace(/\s+/g, ' ')
    .trim()
    .slice(0, SNIPPET_LIMIT);
}

/** Counts checklist lines by pattern alone (code blocks included); none without any. */
export function checklistProgress(body: string): Progress | null {
  let total = 0;
  let done = 0;
  for (const m of body.matchAll(/^\s*[-*]\s*\[[ xX]\]/gm)) {
    total++;
    if (m[0].endsWith('x]') || m[0].endsWith('X]')) done++;
  }
  return total === 0 ? null : { done, total };
}

const MINUTE = 60_000;
let dayMonth: Intl.DateTimeFormat | undefined;
let dayMonthYear: Intl.DateTimeFormat | undefined;

/** "только что", "N мин назад", "N ч назад", "вчера" or the date, for a time in ms. */
export function relativeTime(t: number): string {
  const now = Date.now();
  // Math.round takes halves upwards (towards +∞), as the thresholds of the list need.
  const minutes = Math.round((now - t) / MINUTE);
  if (!(minutes >= 1)) return 'только что';
  if (minutes < 60) return `${minutes} мин назад`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `${hours} ч назад`;

  const then = new Date(t);
  if (Number.isNaN(then.getTime())) return '';
  const today = new Date(now);
  // Noon keeps a daylight-saving shift from moving the day.
  const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1, 12);
  if (
    then.getFullYear() === yesterday.getFullYear() &&
    then.getMonth() === yesterday.getMonth() &&
    then.getDate() === yesterday.getDate()
  ) {
    return 'вчера';
  }
  if (then.getFullYear() !== today.getFullYear()) {
    dayMonthYear ??= new Intl.DateTimeFormat('ru', { year: 'numeric', month: 'short', day: 'numeric' });
    return dayMonthYear.format(then);
  }
  dayMonth ??= new Intl.DateTimeFormat('ru', { day: 'numeric', month: 'short' });
  return dayMonth.format(then);
}
