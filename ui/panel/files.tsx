// The notes outside the web view's storage: the daily backup the host keeps, and "Экспорт…" /
// "Импорт…" in the settings dialog. The host chooses every path (its own file chooser or its
// fixed backup folder); this side only hands over records and takes back file contents.
import { useState } from 'preact/hooks';
import { NOTES, plural, type PluralForms } from '../common/plural';
import { createNote, type Note } from '../notes/note';
import { allRecords, onNoteSaved, store } from '../notes/store';
import { withBody } from '../notes/text';
import { insideApp, request } from '../shell';
import './extras.css';

/**
 * Upper bound of one request's JSON text. The host also bounds a single message, so a large
 * collection travels in parts of about this size ("first" … "last").
 */
export const PART_BYTES = 512 * 1024;

/** Splits the items into runs whose JSON text stays under `limit` (an oversized item goes alone). */
export function inParts<T>(items: readonly T[], limit = PART_BYTES): T[][] {
  const parts: T[][] = [];
  let part: T[] = [];
  let size = 0;
  for (const item of items) {
    const n = JSON.stringify(item).length + 1;
    if (part.length > 0 && size + n > limit) {
      parts.push(part);
      part = [];
      size = 0;
    }
    part.push(item);
    size += n;
  }
  parts.push(part);
  return parts;
}

async function sendInParts<T>(op: string, key: string, items: readonly T[]): Promise<unknown> {
  const parts = inParts(items);
  let answer: unknown = null;
  for (let i = 0; i < parts.length; i++) {
    answer = await request(op, { [key]: parts[i], first: i === 0, last: i === parts.length - 1 });
  }
  return answer;
}

/** Hands every record, deleted ones included, to the host for today's backup file. */
export async function writeBackup(): Promise<void> {
  await sendInParts('notes.backup_write', 'records', await allRecords());
}

const localDay = (t = new Date()) => `${t.getFullYear()}-${t.getMonth() + 1}-${t.getDate()}`;

/**
 * How long the notes must stay unchanged before the day's backup is written: it reads and hands
 * over every note, which holds the page for a noticeable while with thousands of them, so it
 * waits for a pause in the typing instead of landing among the keystrokes.
 */
export const BACKUP_QUIET_MS = 5000;

/**
 * The daily backup: at start when today has none yet, and again after the first change of each
 * day this program sees (once the changes pause), so that day's file holds that day's work.
 * Returns the cancel function.
 */
export function startDailyBackups(): () => void {
  if (!insideApp) return () => {};
  let changedOn = '';
  let busy = false;
  const run = async (force: boolean) => {
    if (busy) return;
    busy = true;
    try {
      if (force || (await request<boolean>('notes.backup_needed'))) await writeBackup();
    } catch (e) {
      console.warn('не удалось сохранить резервную копию:', e);
    } finally {
      busy = false;
    }
  };
  void run(false);
  let pending: ReturnType<typeof setTimeout> | null = null;
  const off = onNoteSaved(() => {
    const today = localDay();
    if (changedOn === today && pending === null) return;
    changedOn = today;
    if (pending) clearTimeout(pending);
    pending = setTimeout(() => {
      pending = null;
      void run(true);
    }, BACKUP_QUIET_MS);
  });
  return () => {
    off();
    if (pending) clearTimeout(pending);
  };
}

const EXPORTED: PluralForms = ['Экспортирована', 'Экспортированы', 'Экспортировано'];
const IMPORTED: PluralForms = ['Импортирована', 'Импортированы', 'Импортировано'];

/** The report of an export: "Экспортирована 1 заметка", "Экспортированы 3 заметки", … */
export const exportedText = (count: number): string => `${plural(count, EXPORTED)} ${count} ${plural(count, NOTES)}`;

/** The report of an import: "Импортирована 1 заметка", "Импортированы 3 заметки", … */
export const importedText = (count: number): string => `${plural(count, IMPORTED)} ${count} ${plural(count, NOTES)}`;

interface ExportAnswer {
  written: number;
  failed: string[];
}

/** Export through the host's folder chooser; null when the user cancelled. */
export async function exportNotes(): Promise<Report | null> {
  if (!(await request<boolean>('notes.export_choose'))) return null;
  const notes = (await store.list()).map((n) => ({ title: n.title, body: n.body, updatedAt: n.updatedAt }));
  const answer = (await sendInParts('notes.export_write', 'notes', notes)) as ExportAnswer;
  return { text: exportedText(answer.written), problems: answer.failed ?? [] };
}

interface ImportAnswer {
  notes: string[];
  records: Note[];
  refused: string[];
}

/**
 * Import through the host's file chooser: each text file becomes a new note; a backup brings
 * back the records whose ids the store does not hold (a stored record is never overwritten).
 * Null when the user cancelled.
 */
export async function importNotes(): Promise<Report | null> {
  const answer = await request<ImportAnswer | null>('notes.import_choose');
  if (!answer) return null;
  const known = new Set((await allRecords()).map((n) => n.id));
  let count = 0;
  for (const body of answer.notes) {
    await store.save(withBody(createNote(), body));
    count++;
  }
  for (const record of answer.records) {
    if (known.has(record.id)) continue;
    known.add(record.id);
    await store.save(record);
    count++;
  }
  return { text: importedText(count), problems: answer.refused };
}

export interface Report {
  text: string;
  problems: string[];
}

/** The two buttons of the settings dialog and the report of the last run. */
export function FilesSection({ onImported }: { onImported: () => void }) {
  const [busy, setBusy] = useState(false);
  const [report, setReport] = useState<Report | null>(null);
  const run = async (what: () => Promise<Report | null>, after?: () => void) => {
    setBusy(true);
    try {
      const r = await what();
      if (r) setReport(r);
      after?.();
    } catch (e) {
      setReport({ text: 'Не получилось', problems: [String(e instanceof Error ? e.message : e)] });
    } finally {
      setBusy(false);
    }
  };
  return (
    <div class="field files">
      <span class="field-label">Заметки в файлах</span>
      <div class="files-buttons">
        <button type="button" disabled={busy} onClick={() => void run(exportNotes)}>
          Экспорт…
        </button>
        <button type="button" disabled={busy} onClick={() => void run(importNotes, onImported)}>
          Импорт…
        </button>
      </div>
      {report && (
        <div class="files-report" role="status">
          <p>{report.text}</p>
          {report.problems.length > 0 && (
            <ul>
              {report.problems.map((p, i) => (
                <li key={i}>{p}</li>
              ))}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}
