// The one way a view saves notes, shared by the panel and the widgets. A change reaches the
// store 400 ms after the last one, with the latest whole record; writes run one at a time; a
// write that fails keeps its record, is retried with a growing pause and is reported until a
// write succeeds again; every write is made over the version the view's text was built on, so
// a change stored by another window meanwhile is merged or kept (merge.ts), never overwritten.
import { merge3, type Reconciled } from './merge';
import type { Note } from './note';
import { saveFailureReason } from './store';
import { withBody } from './text';

export const SAVE_DELAY_MS = 400;
export const RETRY_FIRST_MS = 1000;
export const RETRY_MAX_MS = 30_000;

export interface SaverStore {
  saveOver(base: Note | undefined, mine: Note): Promise<Reconciled>;
}

export interface SaverEvents {
  /** A record of that note reached the store ("note-changed" goes out). */
  written(id: string): void;
  /** The view's copy of a note is replaced: a change from another window was merged into it. */
  adopt?(note: Note): void;
  /** Both windows changed the same lines: `kept` is stored, the other version became `copy`. */
  conflict?(copy: Note, kept: Note): void;
  /** Saving fails (a short reason) or works again (null). */
  status?(reason: string | null): void;
}

interface Pending {
  note: Note;
  timer: ReturnType<typeof setTimeout>;
}

export class NoteSaver {
  private pending: Pending | null = null;
  /** Records to write as soon as the queue gets to them; failed ones wait here for a retry. */
  private readonly due = new Map<string, Note>();
  /** Per note, the stored version the view's text was built on. */
  private readonly bases = new Map<string, Note>();
  // Notes being deleted (or deleted): a late write of one of them would bring it back.
  private readonly gone = new Set<string>();
  private readonly waiters = new Map<string, Array<(ok: boolean) => void>>();
  private readonly quiet = new Set<string>();
  private inFlight: string | null = null;
  private running: Promise<void> | null = null;
  private again = false;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private failures = 0;
  private reason: string | null = null;
  private check: (() => Promise<void>) | null = null;
  private disposed = false;

  constructor(
    private readonly io: SaverStore,
    private readonly events: SaverEvents,
    private readonly delayMs = SAVE_DELAY_MS,
  ) {}

  /** The reason saving fails now, or null. */
  get failing(): string | null {
    return this.reason;
  }

  /** The view shows this stored record: later changes of the note are built on it. */
  loaded(note: Note): void {
    this.bases.set(note.id, note);
  }

  /**
   * Schedules the record, replacing a pending save of the same note. A pending record of a
   * different note is written at once, so switching notes never drops a change.
   */
  schedule(note: Note): void {
    if (this.gone.has(note.id)) return;
    const previous = this.pending;
    if (previous) {
      clearTimeout(previous.timer);
      this.pending = null;
      if (previous.note.id !== note.id) this.due.set(previous.note.id, previous.note);
    }
    // The new record is whole: an older one still waiting to be written is replaced by it.
    this.due.delete(note.id);
    const timer = setTimeout(() => {
      const p = this.pending;
      if (p?.timer !== timer) return;
      this.pending = null;
      // The record may have been rebased onto a merge meanwhile: the one held now is written.
      this.due.set(p.note.id, p.note);
      void this.pump();
    }, this.delayMs);
    this.pending = { note, timer };
    if (this.due.size > 0) void this.pump();
  }

  /**
   * Writes the record without delay; true once it is stored, false when the first try failed
   * (it is retried all the same). A new note is stored without "note-changed": no other window
   * shows it yet.
   */
  saveNow(note: Note, announce = true): Promise<boolean> {
    if (!announce) this.quiet.add(note.id);
    if (this.pending?.note.id === note.id) {
      clearTimeout(this.pending.timer);
      this.pending = null;
    }
    this.due.set(note.id, note);
    const done = new Promise<boolean>((resolve) => {
      const list = this.waiters.get(note.id) ?? [];
      list.push(resolve);
      this.waiters.set(note.id, list);
    });
    void this.pump();
    return done;
  }

  /** True while a change of that note is waiting, being written or waiting for a retry. */
  holds(id: string): boolean {
    return this.pending?.note.id === id || this.due.has(id) || this.inFlight === id;
  }

  /**
   * Writes everything unsaved now, retry pause or not, and waits (the document is going away).
   * True when nothing unsaved is left; false when a write failed (the record stays for the
   * retries).
   */
  async flush(): Promise<boolean> {
    const p = this.pending;
    if (p) {
      clearTimeout(p.timer);
      this.pending = null;
      this.due.set(p.note.id, p.note);
    }
    if (this.retryTimer !== null) {
      clearTimeout(this.retryTimer);
      this.retryTimer = null;
    }
    if (this.running) await this.running;
    await this.pump();
    return this.due.size === 0;
  }

  /** Forgets unsaved changes of a note that is being deleted and refuses later ones. */
  drop(id: string): void {
    this.gone.add(id);
    if (this.pending?.note.id === id) {
      clearTimeout(this.pending.timer);
      this.pending = null;
    }
    this.due.delete(id);
  }

  /** The deletion failed: the note lives on and may be saved again. */
  keep(id: string): void {
    this.gone.delete(id);
  }

  /**
   * Nothing could be read or written at start: report it like a failed save and try `check`
   * again on the retry schedule until it succeeds.
   */
  unwritable(e: unknown, check: () => Promise<void>): void {
    this.check = check;
    this.failed(e);
  }

  /** Stops the timers without writing (the view went away after flushing). */
  dispose(): void {
    this.disposed = true;
    if (this.pending) clearTimeout(this.pending.timer);
    this.pending = null;
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  private pump(): Promise<void> {
    if (this.running) {
      // The running pass may be past its last look at the queue: it takes one more.
      this.again = true;
      return this.running;
    }
    this.running = (async () => {
      try {
        do {
          this.again = false;
          await this.drain();
        } while (this.again && this.retryTimer === null);
      } finally {
        this.running = null;
      }
    })();
    return this.running;
  }

  private async drain(): Promise<void> {
    // The start-up check goes first: it may bring in notes that were not readable before.
    if (this.check && this.retryTimer === null) {
      try {
        await this.check();
        this.check = null;
        this.succeeded();
      } catch (e) {
        this.failed(e);
        return;
      }
    }
    while (this.due.size > 0 && this.retryTimer === null) {
      const [id, note] = this.due.entries().next().value as [string, Note];
      this.due.delete(id);
      if (this.gone.has(id)) {
        this.settle(id, false);
        continue;
      }
      this.inFlight = id;
      let outcome: Reconciled;
      try {
        outcome = await this.io.saveOver(this.bases.get(id), note);
      } catch (e) {
        this.inFlight = null;
        // Kept for the retry unless a newer whole record of the note is already waiting.
        if (!this.gone.has(id) && !this.due.has(id) && this.pending?.note.id !== id) this.due.set(id, note);
        this.settle(id, false);
        this.failed(e);
        return;
      }
      this.inFlight = null;
      this.succeeded();
      this.settle(id, outcome.kind !== 'deleted');
      if (outcome.kind === 'deleted') {
        this.bases.delete(id);
        continue;
      }
      this.bases.set(id, outcome.record);
      if (!this.quiet.delete(id)) this.events.written(id);
      if (outcome.kind === 'conflict') {
        this.bases.set(outcome.copy.id, outcome.copy);
        this.events.written(outcome.copy.id);
        this.events.conflict?.(outcome.copy, outcome.record);
      }
      if (outcome.record.body !== note.body || outcome.record.pinned !== note.pinned) {
        this.rebase(note, outcome.record);
      }
    }
  }

  /**
   * The store took a merged record where the view wrote `wrote`. A newer change the view made
   * meanwhile is merged onto it too; the view then shows the result.
   */
  private rebase(wrote: Note, stored: Note): void {
    const id = wrote.id;
    if (this.gone.has(id)) return;
    const newer = this.pending?.note.id === id ? this.pending.note : this.due.get(id);
    if (!newer) {
      this.events.adopt?.(stored);
      return;
    }
    const body = merge3(wrote.body, newer.body, stored.body);
    if (body === null) {
      // Built on what this window wrote, not on the stored merge: the next write finds the
      // difference and keeps the other version as a copy.
      this.bases.set(id, wrote);
      return;
    }
    const pinned = newer.pinned !== wrote.pinned ? newer.pinned : stored.pinned;
    const next: Note = { ...withBody(newer, body), pinned, updatedAt: newer.updatedAt };
    if (this.pending?.note.id === id) this.pending.note = next;
    else this.due.set(id, next);
    this.events.adopt?.(next);
  }

  private settle(id: string, ok: boolean): void {
    const list = this.waiters.get(id);
    if (!list) return;
    this.waiters.delete(id);
    for (const resolve of list) resolve(ok);
  }

  private succeeded(): void {
    this.failures = 0;
    if (this.reason !== null) {
      this.reason = null;
      this.events.status?.(null);
    }
  }

  private failed(e: unknown): void {
    console.warn('не удалось сохранить заметку:', e);
    const reason = saveFailureReason(e);
    if (reason !== this.reason) {
      this.reason = reason;
      this.events.status?.(reason);
    }
    if (this.disposed) return;
    const pause = Math.min(RETRY_FIRST_MS * 2 ** this.failures, RETRY_MAX_MS);
    this.failures++;
    if (this.retryTimer !== null) clearTimeout(this.retryTimer);
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      void this.pump();
    }, pause);
  }
}
