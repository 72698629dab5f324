// The panel's one delayed note save: the latest record of the note being typed into reaches the
// store 400 ms after the last change, and nothing is lost or revived on the way.
import type { Note } from '../notes/note';

export const SAVE_DELAY_MS = 400;

interface Pending {
  note: Note;
  timer: ReturnType<typeof setTimeout>;
}

export class PendingSave {
  private pending: Pending | null = null;
  private readonly writing = new Map<string, number>();
  // Notes being deleted (or deleted): a late write of one of them would bring it back.
  private readonly gone = new Set<string>();

  constructor(
    private readonly write: (note: Note) => Promise<void>,
    private readonly written: (id: string) => void,
    private readonly delayMs = SAVE_DELAY_MS,
  ) {}

  /**
   * Schedules the record, replacing a pending save of the same note. A pending record of a
   * different note is written at once first, so switching notes never drops a change.
   */
  schedule(note: Note): void {
    if (this.gone.has(note.id)) return;
    const previous = this.pending;
    if (previous) {
      clearTimeout(previous.timer);
      this.pending = null;
      if (previous.note.id !== note.id) void this.run(previous.note);
    }
    const timer = setTimeout(() => {
      if (this.pending?.timer !== timer) return;
      this.pending = null;
      void this.run(note);
    }, this.delayMs);
    this.pending = { note, timer };
  }

  /** True while a change of that note is waiting for its timer or being written. */
  holds(id: string): boolean {
    return this.pending?.note.id === id || this.writing.has(id);
  }

  /** Writes the pending record now (the document is going away). */
  flush(): Promise<void> {
    const p = this.pending;
    if (!p) return Promise.resolve();
    clearTimeout(p.timer);
    this.pending = null;
    return this.run(p.note);
  }

  /** Forgets a pending save of a note that is being deleted and refuses later ones. */
  drop(id: string): void {
    this.gone.add(id);
    if (this.pending?.note.id === id) {
      clearTimeout(this.pending.timer);
      this.pending = null;
    }
  }

  /** The deletion failed: the note lives on and may be saved again. */
  keep(id: string): void {
    this.gone.delete(id);
  }

  /** Stops the timer without writing (the view went away after flushing). */
  dispose(): void {
    if (this.pending) clearTimeout(this.pending.timer);
    this.pending = null;
  }

  private async run(note: Note): Promise<void> {
    if (this.gone.has(note.id)) return;
    this.writing.set(note.id, (this.writing.get(note.id) ?? 0) + 1);
    try {
      await this.write(note);
    } catch (e) {
      // Nothing is shown and nothing is broadcast; the next change schedules the whole record again.
      console.warn('не удалось сохранить заметку:', e);
      return;
    } finally {
      const n = (this.writing.get(note.id) ?? 1) - 1;
      if (n > 0) this.writing.set(note.id, n);
      else this.writing.delete(note.id);
    }
    this.written(note.id);
  }
}
