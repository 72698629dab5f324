// Operations a widget's document performs on the window it runs in. Outside the application
// they all do nothing; failures of window operations are deliberately not reported (the widget
// keeps working with the window as it is).
import { insideApp, invoke, windows } from '../shell';
import { saveCollapsedWidth, saveWindowGeometry } from './windows';

/** Quiet period after the last move or resize before the geometry is stored. */
export const GEOMETRY_SAVE_DELAY_MS = 200;

export async function closeOwnWindow(): Promise<void> {
  if (!insideApp) return;
  try {
    await windows.close();
  } catch {
    // Nothing sensible to do when the own window refuses to close.
  }
}

export async function setOwnAlwaysOnTop(value: boolean): Promise<void> {
  if (!insideApp) return;
  try {
    await windows.setAlwaysOnTop(value);
  } catch {
    // The pinned flag is still stored; the window manager may simply not support keep-above.
  }
}

/** Inner size in logical pixels; undefined outside the application or when it cannot be read. */
export async function getOwnInnerSize(): Promise<{ width: number; height: number } | undefined> {
  if (!insideApp) return undefined;
  try {
    const [size, scale] = await Promise.all([windows.innerSize(), windows.scaleFactor()]);
    const s = scale > 0 ? scale : 1;
    return { width: size.width / s, height: size.height / s };
  } catch {
    return undefined;
  }
}

export async function setOwnInnerSize(width: number, height: number): Promise<void> {
  if (!insideApp) return;
  try {
    await windows.setSize(width, height);
  } catch {
    // The window keeps its size; the next resize event carries the truth.
  }
}

/** Cuts the own window to a rounded rectangle that matches the card. */
export async function roundOwnCorners(): Promise<void> {
  if (!insideApp) return;
  try {
    await invoke('round_window_corners');
  } catch (e) {
    console.warn('не удалось обрезать углы окна:', e);
  }
}

/**
 * Keeps the stored geometry up to date: at once (unless collapsed), then 200 ms after the last
 * move or resize. A resize also re-cuts the corners at once, since the window's shape does not
 * follow its size by itself.
 */
export function followWindowGeometry(noteId: string, isCollapsed: () => boolean): () => void {
  if (!insideApp) return () => {};
  let cancelled = false;
  let timer: ReturnType<typeof setTimeout> | undefined;

  if (!isCollapsed()) void saveWindowGeometry(noteId);

  const restart = () => {
    if (cancelled) return;
    if (timer !== undefined) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = undefined;
      if (!cancelled && !isCollapsed()) void saveWindowGeometry(noteId);
    }, GEOMETRY_SAVE_DELAY_MS);
  };

  // listen() returns its cancel at once and removes a subscription that completes later.
  const offMoved = windows.onMoved(restart);
  const offResized = windows.onResized(() => {
    if (cancelled) return;
    void roundOwnCorners();
    // A strip resized by its edges keeps its new width (and, from the left edge, its place);
    // its expanded height stays as stored.
    if (isCollapsed()) void saveCollapsedWidth(noteId);
    restart();
  });

  return () => {
    cancelled = true;
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    offMoved();
    offResized();
  };
}
