// Entry of a widget window's document. It carries only the notes domain and the widget view:
// the panel's code is not loaded, parsed or run in a widget. A document of this address without
// a note id is the panel's, as the plain document's is; with "spare" it is a widget document
// loaded ahead, waiting to be handed its note (see below).
import { render } from 'preact';
import { CardSample, prefetchNote, WidgetView } from './widgets/WidgetView';
import { prefetchGlass } from './widgets/glass';
import { bootTheme, setBootRecord } from './common/boot';
import { setTheme } from './common/theme';
import { store } from './notes/store';

/** How long the first render waits for the note before it shows the card without it. */
const FIRST_FRAME_WAIT_MS = 250;

const root = document.getElementById('root')!;
const query = new URLSearchParams(window.location.search);
const stickyId = query.get('sticky');

/**
 * Shows the note's widget. The note is asked for before the view exists, and the view waits a
 * little for it, so that its first frame already shows the note, in the theme it keeps, rather
 * than an empty card repainted a moment later. The glass image is asked for at the same time
 * (not waited for: the host may be busy making other windows). Settles once rendered.
 */
function showWidget(noteId: string): Promise<void> {
  document.documentElement.classList.add('sticky-mode');
  const theme = bootTheme();
  if (theme) setTheme(theme);
  prefetchGlass();
  const show = () => render(<WidgetView noteId={noteId} />, root);
  const wait = new Promise((r) => setTimeout(r, FIRST_FRAME_WAIT_MS));
  return Promise.race([prefetchNote(noteId), wait]).then(show, show);
}

if (stickyId) {
  void showWidget(stickyId);
} else if (query.has('spare')) {
  // Loaded ahead by the host while nobody waits for it, with no window and no note: the code is
  // loaded and run and the note database opened once. When a widget window is made the host
  // hands this document over: `take` gets the window's own address (same origin only: the
  // history API refuses any other) and the host's theme and settings, and settles with true
  // once the note is rendered; the host shows the window then.
  let taken = false;
  (window as any).__listorikSpare = {
    take: async (uri: unknown, boot: unknown): Promise<boolean> => {
      if (taken || typeof uri !== 'string') return false;
      history.replaceState(null, '', uri);
      const noteId = new URLSearchParams(window.location.search).get('sticky');
      if (!noteId) return false;
      taken = true;
      try {
        setBootRecord(typeof boot === 'string' ? JSON.parse(boot) : null);
      } catch {
        setBootRecord(null);
      }
      await showWidget(noteId);
      return true;
    },
  };
  // The first read of a document opens the database, and the first card laid out in a web
  // process looks its fonts up: both done now, not after the click.
  store.get('').catch(() => {});
  const sample = document.createElement('div');
  sample.setAttribute('aria-hidden', 'true');
  sample.style.cssText = 'position: fixed; left: -10000px; top: 0; width: 320px; visibility: hidden';
  document.body.append(sample);
  render(<CardSample />, sample);
  sample.getBoundingClientRect();
  render(null, sample);
  sample.remove();
} else {
  document.documentElement.classList.remove('sticky-mode');
  void import('./main');
}
