// The rendering worker: turns note bodies into HTML pieces off the page's thread, so that a note
// that is slow to parse never holds up the window. Its output still carries the note's raw HTML;
// the page sanitises it (a worker has no DOM to do it with).
import { renderNoteParts } from './markdown';

export interface RenderRequest {
  id: number;
  body: string;
}

const scope = globalThis as unknown as {
  onmessage: ((ev: MessageEvent<RenderRequest>) => void) | null;
  postMessage(message: unknown): void;
};

scope.onmessage = (ev) => {
  const { id, body } = ev.data;
  scope.postMessage({ id, note: renderNoteParts(body, true) });
};
