// The note record: one per note, stored whole in the note database and passed around as a
// plain value. Views never change a record in place; they make a new one.

export interface Note {
  /** Random version-4 UUID, lower case; the primary key, never changes. */
  id: string;
  /** Derived from `body` (see text.ts). */
  title: string;
  /** Markdown text; line breaks are single LF characters. */
  body: string;
  /** Derived from `body`: unique, lower-case, ascending by code units. */
  tags: string[];
  pinned: boolean;
  /** Milliseconds since the Unix epoch. */
  createdAt: number;
  updatedAt: number;
  /** Null while the note is live; the deletion time once it has been deleted. */
  deletedAt: number | null;
}

/** A new, empty note. Not stored: the caller saves it. */
export function createNote(): Note {
  const now = Date.now();
  return {
    id: crypto.randomUUID(),
    title: '',
    body: '',
    tags: [],
    pinned: false,
    createdAt: now,
    updatedAt: now,
    deletedAt: null,
  };
}

/** Order of the note list: pinned notes first, then the most recently changed. */
export function byPinnedThenRecent(a: Note, b: Note): number {
  const ap = Boolean(a.pinned);
  const bp = Boolean(b.pinned);
  if (ap === bp) return b.updatedAt - a.updatedAt;
  return ap ? -1 : 1;
}
