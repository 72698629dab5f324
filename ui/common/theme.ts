// Keeps the root element's data-theme in step with the chosen theme; "auto" follows the
// system (the desktop's preference inside the application, the media query in a browser).
import { insideApp, windows } from '../shell';
import type { Theme } from './settings';

const DARK_QUERY = '(prefers-color-scheme: dark)';

export function setTheme(value: string): void {
  const root = document.documentElement;
  // The same value again would still restyle and repaint the whole document.
  if (root.getAttribute('data-theme') !== value) root.setAttribute('data-theme', value);
}

const fromSystem = (answer: unknown): 'dark' | 'light' => (answer === 'dark' ? 'dark' : 'light');

/** Applies a theme and keeps it applied; the returned function stops following the system. */
export function applyTheme(theme: Theme | string): () => void {
  if (theme !== 'auto') {
    setTheme(theme);
    return () => {};
  }
  if (!insideApp) return followMediaQuery();
  return followWindowTheme();
}

function followMediaQuery(): () => void {
  if (typeof window.matchMedia !== 'function') return () => {};
  const mq = window.matchMedia(DARK_QUERY);
  const update = () => setTheme(mq.matches ? 'dark' : 'light');
  update();
  mq.addEventListener('change', update);
  return () => mq.removeEventListener('change', update);
}

function followWindowTheme(): () => void {
  let cancelled = false;
  // The subscription is made once the first answer is in, so a late answer can never
  // overwrite a change event that arrived after it.
  let unsubscribe: (() => void) | null = null;
  windows.theme().then(
    (answer) => {
      if (cancelled) return;
      setTheme(fromSystem(answer));
      // A failed subscription is only known once the host answers, so it is reported then.
      unsubscribe = windows.onThemeChanged(
        (next) => {
          if (!cancelled) setTheme(fromSystem(next));
        },
        (e) => console.warn('не удалось определить тему системы:', e),
      );
    },
    (e) => {
      // data-theme keeps its previous value; without one the stylesheet follows the system.
      if (!cancelled) console.warn('не удалось определить тему системы:', e);
    },
  );
  return () => {
    cancelled = true;
    unsubscribe?.();
    unsubscribe = null;
  };
}
