// Frosted-glass backdrop of a widget: the desktop wallpaper laid behind the glass layer so that
// it lines up with the screen, and kept lined up while the window moves.
import { insideApp, invoke, windows } from '../shell';
import type { MonitorInfo } from '../shell';

/** How far the glass layer reaches beyond each edge of the card; equals the stylesheet's inset. */
export const GLASS_MARGIN = 64;

export interface GlassPlacement {
  size: string;
  position: string;
}

/**
 * Background size and position that put the image's top-left corner on the monitor's top-left
 * corner. All inputs are physical pixels; they are divided by the monitor's scale first and
 * the results are left unrounded.
 */
export function glassPlacement(outer: { x: number; y: number }, monitor: MonitorInfo): GlassPlacement {
  const s = monitor.scaleFactor > 0 ? monitor.scaleFactor : 1;
  const wx = outer.x / s;
  const wy = outer.y / s;
  const mx = monitor.x / s;
  const my = monitor.y / s;
  const mw = monitor.width / s;
  const mh = monitor.height / s;
  return {
    size: `${mw}px ${mh}px`,
    position: `${-(wx - mx - GLASS_MARGIN)}px ${-(wy - my - GLASS_MARGIN)}px`,
  };
}

// A data URL never holds these, but a quote in the answer must not end the CSS string early.
const cssString = (s: string) => s.replace(/[\\"]/g, '\\$&').replace(/[\r\n]/g, '');

// The glass image asked for before the view exists (with the note, see widget.tsx); the view's
// glass takes the request over.
let early: Promise<string> | null = null;

/** Asks the host for the glass image now. */
export function prefetchGlass(): void {
  if (!insideApp) return;
  early = invoke<string>('desktop_wallpaper').then(String);
  // A failure is reported by the glass that takes the request over.
  early.catch(() => {});
}

/** Puts the wallpaper behind the element and follows the window's moves. */
export function attachGlass(el: HTMLElement): () => void {
  if (!insideApp) return () => {};
  let cancelled = false;
  let unsubscribe: (() => void) | undefined;
  // Passes may overlap when moves come quickly; only the latest one may write.
  let pass = 0;

  const align = async () => {
    const mine = ++pass;
    try {
      const monitor = await windows.currentMonitor();
      if (!monitor) return;
      const outer = await windows.outerPosition();
      if (cancelled || mine !== pass) return;
      const p = glassPlacement(outer, monitor);
      el.style.backgroundSize = p.size;
      el.style.backgroundPosition = p.position;
    } catch {
      // The previous alignment stays; the next move tries again.
    }
  };

  const asked = early ?? invoke<string>('desktop_wallpaper');
  early = null;
  asked.then(
    (url) => {
      if (cancelled) return;
      el.style.backgroundImage = `url("${cssString(String(url))}")`;
      void align();
      unsubscribe = windows.onMoved(() => void align());
    },
    (e) => {
      console.warn('обои недоступны, стекло будет однотонным:', e);
    },
  );

  return () => {
    cancelled = true;
    // listen() hands back its cancel at once and itself drops a subscription confirmed later.
    unsubscribe?.();
  };
}
