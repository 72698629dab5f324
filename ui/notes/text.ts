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

// Records read back from storage are not type-checked; a missing body reads as empty text
// rather than stopping the view that asked.
const asText = (value: unknown): string => (typeof value === 'string' ? value : '');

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
  const line = asText(body).split('\n').find((l) => !isBlank(l));
  if (line === undefined) return '';
  return line.replace(HEADING_MARKS, '').replace(CHECKLIST_MARKER, '').trim().slice(0, TITLE_LIMIT);
}

/** Tags: "#" at the start or after whitespace, then 1–32 letters, numbers, "_" or "-". */
export function extractTags(body: string): string[] {
  const found = new Set<string>();
  for (const m of asText(body).matchAll(TAG)) found.add(m[1].toLowerCase());
  // Default sort compares UTF-16 code units, which is the order tags are stored in.
  return [...found].sort();
}

// Per note object: its lower-cased "title LF body" and the outcome of the last query terms
// tried on it. Notes are immutable values, but every use still checks that title and body are
// the very strings the entry was made from, so a record changed in place is searched afresh.
// The outcome is reused for the same terms (a redraw), and a miss stays a miss while the user
// types on (every old term contained in a new one), so a keystroke mostly looks only at the
// notes that matched before. Tags are always tested afresh.
interface Searched {
  title: string;
  body: string;
  text: string;
  key: string;
  terms: readonly string[];
  matched: boolean;
}
const searched = new WeakMap<Note, Searched>();

function termsMatch(note: Note, terms: string[], key: string, narrower: Map<string, boolean>): boolean {
  let entry = searched.get(note);
  if (entry && entry.title === note.title && entry.body === note.body) {
    if (entry.key === key) return entry.matched;
    if (!entry.matched) {
      const old = entry.terms;
      let stillMisses = narrower.get(entry.key);
      if (stillMisses === undefined) {
        stillMisses = old.every((o) => terms.some((t) => t.includes(o)));
        narrower.set(entry.key, stillMisses);
      }
      if (stillMisses) {
        entry.key = key;
        entry.terms = terms;
        return false;
      }
    }
  } else {
    const text = `${note.title}\n${note.body}`.toLowerCase();
    entry = { title: note.title, body: note.body, text, key: '', terms: [], matched: false };
    searched.set(note, entry);
  }
  const text = entry.text;
  entry.matched = terms.every((t) => text.includes(t));
  entry.key = key;
  entry.terms = terms;
  return entry.matched;
}

/** Notes that carry the tag (if one is given) and contain every query term, in given order. */
export function searchNotes(notes: readonly Note[], query: string, tag?: string | null): Note[] {
  const terms = query.toLowerCase().split(WHITESPACE_RUN).filter((t) => t !== '');
  // Terms hold no whitespace, so LF cannot occur inside one.
  const key = terms.join('\n');
  const wantTag = tag ? tag : null;
  const narrower = new Map<string, boolean>();
  return notes.filter((note) => {
    if (wantTag !== null && !(Array.isArray(note.tags) && note.tags.includes(wantTag))) return false;
    return terms.length === 0 || termsMatch(note, terms, key, narrower);
  });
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

function sameStrings(a: readonly string[], b: readonly string[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function tagIdsOf(note: Note): Int32Array | null {
  const tags = note.tags;
  if (!Array.isArray(tags)) return null;
  const row = tagRows.get(note);
  if (row && row.tags === tags && sameStrings(row.copy, tags)) return row.ids;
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

/** Markdown marks out and whitespace runs as one space: a snippet is the start of this. */
const cleanSnippet = (text: string): string =>
  text
    .replace(/^#{1,6}\s*/gm, '')
    .replace(/[-*]\s*\[[ xX]\]\s*/g, '')
    .replace(/[*_`>#]/g, '')
    .replace(/\s+/g, ' ')
    .trim();

/**
 * The list redraws the edited note's row at every key, so a long note is not cleaned whole:
 * cleaning a prefix of the text differs from cleaning all of it only in the few characters
 * where the prefix was cut (a checklist mark cut in two, a whitespace run), so a prefix that
 * cleans to this much more than the snippet gives the same snippet. A text of marks alone
 * costs one prefix more than cleaning it whole.
 */
const SNIPPET_PREFIX = 2048;
const SNIPPET_CUT_MARGIN = 16;

/** One line of text after the title line, without Markdown marks, at most 90 units. */
export function noteSnippet(body: string): string {
  const text = asText(body);
  // The lines after the first non-blank one (all lines when every one is blank), joined by
  // spaces: the text from the next line on, with each line feed as a space.
  let from = 0;
  for (let start = 0; ; ) {
    const end = text.indexOf('\n', start);
    if (!isBlank(end === -1 ? text.slice(start) : text.slice(start, end))) {
      from = end === -1 ? text.length : end + 1;
      break;
    }
    if (end === -1) break;
    start = end + 1;
  }
  const rest = (length: number) => text.slice(from, from + length).replaceAll('\n', ' ');
  if (from + SNIPPET_PREFIX < text.length) {
    const cleaned = cleanSnippet(rest(SNIPPET_PREFIX));
    if (cleaned.length >= SNIPPET_LIMIT + SNIPPET_CUT_MARGIN) return cleaned.slice(0, SNIPPET_LIMIT);
  }
  return cleanSnippet(rest(text.length)).slice(0, SNIPPET_LIMIT);
}

/** Counts checklist lines by pattern alone (code blocks included); none without any. */
export function checklistProgress(body: string): Progress | null {
  let total = 0;
  let done = 0;
  for (const m of asText(body).matchAll(/^\s*[-*]\s*\[[ xX]\]/gm)) {
    total++;
    if (m[0].endsWith('x]') || m[0].endsWith('X]')) done++;
  }
  return total === 0 ? null : { done, total };
}

const MINUTE = 60_000;
let dayMonth: Intl.DateTimeFormat | undefined;
let dayMonthYear: Intl.DateTimeFormat | undefined;

/** "только что", "N мин назад", "N ч назад", "вчера" or the date, for a time in ms. */
export function relativeTime(t: number, now = Date.now()): string {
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

/**
 * The first moment after `now` at which `relativeTime(t, now)` may read differently: when
 * the rounded minutes or hours step on, and from a day on, the next local midnight. Infinity
 * for a time whose text never changes.
 */
export function relativeTimeChangesAt(t: number, now: number): number {
  if (!Number.isFinite(t) || !Number.isFinite(now)) return Infinity;
  const minutes = Math.round((now - t) / MINUTE);
  // Each text holds until the elapsed time reaches the next half unit (Math.round's steps).
  if (!(minutes >= 1)) return t + MINUTE / 2;
  if (minutes < 60) return t + (minutes + 0.5) * MINUTE;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return t + (hours * 60 + 29.5) * MINUTE;
  const today = new Date(now);
  return new Date(today.getFullYear(), today.getMonth(), today.getDate() + 1).getTime();
}
