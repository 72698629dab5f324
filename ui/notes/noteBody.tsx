// Shows a rendered note in a view's preview element without ever holding up the window: the
// Markdown is parsed in a worker with a time budget (past it the note shows as its plain text),
// and the result is sanitised and put into the page a piece at a time.
import type { JSX } from 'preact';
import type { MutableRef } from 'preact/hooks';
import { useLayoutEffect, useRef } from 'preact/hooks';
import { chunkHtml, plainNote, renderNoteParts, type RenderedNote } from './markdown';
import { shownBodies } from './preview';
import { loadSanitiser, sanitiserLoaded } from './sanitise';
import type { RenderRequest } from './renderWorker';

/** How long the worker may take over one note before the note is shown as plain text. */
export const RENDER_BUDGET_MS = 3000;
/**
 * Bodies up to this length are rendered on the page at once: starting a worker (a thread, and
 * the parser's code loaded and compiled again) costs far more than parsing them, and even the
 * parser's worst shapes of this size take a few milliseconds.
 */
export const PAGE_RENDER_MAX = 1024;
/** A worker with nothing to do for this long is ended; the next note starts a new one. */
const WORKER_IDLE_MS = 30_000;
/** Page time spent putting pieces in before the window gets its turn again. */
const SLICE_MS = 12;

interface Job {
  id: number;
  body: string;
  resolve(note: RenderedNote): void;
  started?: number;
}

const RECENT = 4;
const recent = new Map<string, RenderedNote>();

function remember(body: string, note: RenderedNote): void {
  recent.delete(body);
  recent.set(body, note);
  if (recent.size > RECENT) recent.delete(recent.keys().next().value as string);
}

let worker: Worker | null = null;
let workerBroken = typeof Worker === 'undefined';
let nextId = 1;
let current: Job | null = null;
const queue: Job[] = [];
let budgetTimer: ReturnType<typeof setTimeout> | undefined;
let idleTimer: ReturnType<typeof setTimeout> | undefined;

function endWorker(): void {
  worker?.terminate();
  worker = null;
}

function startWorker(): Worker | null {
  if (worker || workerBroken) return worker;
  try {
    worker = new Worker(new URL('./renderWorker.ts', import.meta.url), { type: 'module' });
  } catch (e) {
    console.warn('не удалось запустить обработчик заметок, заметки показываются без него:', e);
    workerBroken = true;
    return null;
  }
  worker.onmessage = (ev: MessageEvent<{ id: number; note: RenderedNote }>) => {
    if (!current || ev.data.id !== current.id) return;
    finish(ev.data.note);
  };
  worker.onerror = (ev) => {
    // The worker could not be loaded or broke: from now on notes are rendered on the page.
    ev.preventDefault?.();
    console.warn('обработчик заметок не работает, заметки показываются без него:', ev.message);
    workerBroken = true;
    endWorker();
    const job = current;
    if (job) finish(renderNoteParts(job.body, true));
  };
  return worker;
}

function finish(note: RenderedNote): void {
  const job = current;
  current = null;
  clearTimeout(budgetTimer);
  if (job) {
    remember(job.body, note);
    job.resolve(note);
  }
  pump();
}

function pump(): void {
  if (current) return;
  const job = queue.shift();
  if (!job) {
    clearTimeout(idleTimer);
    idleTimer = setTimeout(endWorker, WORKER_IDLE_MS);
    return;
  }
  clearTimeout(idleTimer);
  const w = startWorker();
  if (!w) {
    job.resolve(renderNoteParts(job.body, true));
    pump();
    return;
  }
  current = job;
  job.started = Date.now();
  budgetTimer = setTimeout(() => {
    if (current !== job) return;
    console.warn('заметка слишком сложна для разметки и показана как текст');
    endWorker();
    finish(plainNote(job.body));
  }, RENDER_BUDGET_MS);
  w.postMessage({ id: job.id, body: job.body } satisfies RenderRequest);
}

/** The rendered form of a body, from the worker (or on the page where no worker can run). */
export function renderNoteAsync(body: string): Promise<RenderedNote> {
  const hit = recent.get(body);
  if (hit) return Promise.resolve(hit);
  return new Promise((resolve) => {
    queue.push({ id: nextId++, body, resolve });
    pump();
  });
}

/** Drops a render nobody waits for any more; one that has run long is stopped. */
function abandon(body: string): void {
  for (let i = queue.length - 1; i >= 0; i--) if (queue[i].body === body) queue.splice(i, 1);
  if (current && current.body === body && Date.now() - (current.started ?? 0) > 250) {
    endWorker();
    const job = current;
    current = null;
    clearTimeout(budgetTimer);
    job.resolve(plainNote(job.body));
    pump();
  }
}

/**
 * Puts a rendered note into `el`: the first piece at once, the others in slices that leave the
 * window free to answer in between. The returned function stops what is still to come.
 */
export function putRenderedNote(el: HTMLElement, note: RenderedNote): () => void {
  el.innerHTML = chunkHtml(note, 0);
  let next = 1;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const slice = () => {
    const until = performance.now() + SLICE_MS;
    while (next < note.chunks.length && performance.now() < until) el.insertAdjacentHTML('beforeend', chunkHtml(note, next++));
    if (next < note.chunks.length) timer = setTimeout(slice, 0);
  };
  if (note.chunks.length > 1) timer = setTimeout(slice, 0);
  return () => clearTimeout(timer);
}

/**
 * Keeps `el` showing the rendered `body`. Until a new body's rendering arrives the element keeps
 * what it showed and carries aria-busy, so that a click on an old box is not applied to a text
 * whose boxes are numbered otherwise. Returns a function that stops it.
 */
export function showNoteBody(el: HTMLElement, body: string): () => void {
  let stopPut = () => {};
  let alive = true;
  const put = (note: RenderedNote) => {
    if (!alive) return;
    if (note.raw && !sanitiserLoaded()) {
      // The note holds raw HTML: it waits (busy, like a render) for the sanitiser to load.
      el.setAttribute('aria-busy', 'true');
      void loadSanitiser().then(() => put(note));
      return;
    }
    el.removeAttribute('aria-busy');
    stopPut = putRenderedNote(el, note);
    shownBodies.set(el, body);
  };
  const hit = recent.get(body);
  if (hit) put(hit);
  else if (workerBroken || body.length <= PAGE_RENDER_MAX) {
    // Sanitised as it is put in (see put), as the worker's results are.
    const note = renderNoteParts(body, true);
    remember(body, note);
    put(note);
  } else {
    el.setAttribute('aria-busy', 'true');
    void renderNoteAsync(body).then(put);
  }
  return () => {
    if (alive && el.getAttribute('aria-busy') === 'true') abandon(body);
    alive = false;
    stopPut();
  };
}

type DivProps = Omit<JSX.HTMLAttributes<HTMLDivElement>, 'ref' | 'dangerouslySetInnerHTML' | 'children'>;

/** A div showing a rendered note body; `divRef` gives the view the element. */
export function NoteBody({ body, divRef, ...props }: DivProps & { body: string; divRef?: MutableRef<HTMLDivElement | null> }) {
  const own = useRef<HTMLDivElement>(null);
  const ref = divRef ?? own;
  useLayoutEffect(() => {
    const el = ref.current;
    return el ? showNoteBody(el, body) : undefined;
  }, [body]);
  return <div {...props} ref={ref} />;
}
