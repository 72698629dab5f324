// Entry of a widget window's document. It carries only the notes domain and the widget view:
// the panel's code is not loaded, parsed or run in a widget. A document of this address without
// a note id is the panel's, as the plain document's is.
import { render } from 'preact';
import { prefetchNote, WidgetView } from './widgets/WidgetView';

/** How long the first render waits for the note before it shows the card without it. */
const FIRST_FRAME_WAIT_MS = 250;

const root = document.getElementById('root')!;
const stickyId = new URLSearchParams(window.location.search).get('sticky');

if (stickyId) {
  document.documentElement.classList.add('sticky-mode');
  // The note is asked for before the view exists, and the view waits a little for it, so that its
  // first frame already shows the note rather than an empty card repainted a moment later.
  const show = () => render(<WidgetView noteId={stickyId} />, root);
  Promise.race([prefetchNote(stickyId), new Promise((r) => setTimeout(r, FIRST_FRAME_WAIT_MS))]).then(show, show);
} else {
  document.documentElement.classList.remove('sticky-mode');
  void import('./main');
}
