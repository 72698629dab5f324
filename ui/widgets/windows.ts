// Widget windows as the panel drives them, plus the two local-storage records behind them:
// the open-list (which notes are on the desktop) and each widget's saved geometry.
import { emit, insideApp, listen, windows } from '../shell';
import { store } from '../notes/store';

export const OPEN_LIST_KEY = 'sticky-open';
export const GEOMETRY_KEY_PREFIX = 'sticky-geometry:';
export const WIDGET_LABEL_PREFIX = 'sticky-';

export const DEFAULT_WIDTH = 320;
export const DEFAULT_HEIGHT = 380;
export const MIN_WIDTH = 200;
export const COLLAPSED_HEIGHT = 36;

/** Saved position, size and state of one widget, in logical pixels. */
export interface StickyGeometry {
  x: number;
  y: number;
  width: number;
  height: number;
  collapsed: boolean;
  pinned: boolean;
}

/** Payload of "tray-command". The host sends the first two; the last two are accepted too. */
export type TrayCommand = 'new-note' | 'widgets-toggle' | 'widgets-show' | 'widgets-hide';

export const widgetLabel = (noteId: string) => WIDGET_LABEL_PREFIX + noteId;
// The widgets' own document (the panel's document shows a widget too, but carries the panel's code).
export const widgetUrl = (noteId: string) => 'widget.html?sticky=' + encodeURIComponent(noteId);

// ---- local storage --------------------------------------------------------------------------

function readJson(key: string): unknown {
  try {
    const text = globalThis.localStorage?.getItem(key);
    return text == null ? undefined : JSON.parse(text);
  } catch {
    return undefined;
  }
}

function writeJson(key: string, value: unknown): void {
  try {
    globalThis.localStorage?.setItem(key, JSON.stringify(value));
  } catch {
    // Storage full or unavailable: the record simply stays as it was; nothing to tell the user.
  }
}

/** The note ids on the desktop, in the order their widgets were last opened. */
export function loadOpenList(): string[] {
  const value = readJson(OPEN_LIST_KEY);
  // Foreign entries (not strings) could never name a window; they are skipped rather than
  // letting one bad value empty the whole list.
  return Array.isArray(value) ? value.filter((id): id is string => typeof id === 'string') : [];
}

/** Moves the id to the end of the open-list (open) or removes it (closed), then broadcasts. */
export async function markOpen(noteId: string, open: boolean): Promise<void> {
  await writeOpen(noteId, open);
}

/**
 * Lists the note on the desktop again when it is missing, the others keeping their order: its
 * widget refused a close ("Убрать со стола" unlists first) because a change could not be
 * stored, and a widget still on screen must come back at the next start.
 */
export async function keepListed(noteId: string): Promise<void> {
  if (loadOpenList().includes(noteId)) return;
  await writeOpen(noteId, true);
}

/** The list write at once; the promise is the broadcast's. */
function writeOpen(noteId: string, open: boolean): Promise<void> {
  const list = loadOpenList().filter((id) => id !== noteId);
  if (open) list.push(noteId);
  writeJson(OPEN_LIST_KEY, list);
  return broadcastDesktopChanged();
}

export async function broadcastDesktopChanged(): Promise<void> {
  if (!insideApp) return;
  try {
    await emit('desktop-changed', null);
  } catch {
    // A lost broadcast only delays the panel's re-read of the open-list until the next change.
  }
}

export function onDesktopChanged(callback: () => void): () => void {
  return listen('desktop-changed', () => callback());
}

/** Subscribes to the tray's commands; only the panel does. */
export function onTrayCommand(callback: (command: string) => void): () => void {
  return listen<unknown>('tray-command', (payload) => {
    if (typeof payload === 'string') callback(payload);
  });
}

const isFiniteNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The note's saved geometry, or undefined when there is none or it cannot be read. */
export function loadGeometry(noteId: string): StickyGeometry | undefined {
  const v = readJson(GEOMETRY_KEY_PREFIX + noteId) as Record<string, unknown> | undefined;
  if (!v || typeof v !== 'object' || Array.isArray(v)) return undefined;
  // A record without usable numbers would place the window nowhere sensible: treat it as absent.
  if (!isFiniteNumber(v.x) || !isFiniteNumber(v.y) || !isFiniteNumber(v.width) || !isFiniteNumber(v.height)) {
    return undefined;
  }
  return {
    x: v.x,
    y: v.y,
    width: v.width,
    height: v.height,
    collapsed: v.collapsed === true,
    pinned: v.pinned === true,
  };
}

/** Writes the record whole, fields in their fixed order. */
export function storeGeometry(noteId: string, g: StickyGeometry): void {
  writeJson(GEOMETRY_KEY_PREFIX + noteId, {
    x: g.x,
    y: g.y,
    width: g.width,
    height: g.height,
    collapsed: g.collapsed,
    pinned: g.pinned,
  });
}

/** Replaces one flag of an existing record; without a record nothing is written. */
function setFlag(noteId: string, field: 'collapsed' | 'pinned', value: boolean): void {
  const g = loadGeometry(noteId);
  if (!g) return;
  storeGeometry(noteId, { ...g, [field]: value });
}

export const setCollapsedFlag = (noteId: string, value: boolean) => setFlag(noteId, 'collapsed', value);
export const setPinnedFlag = (noteId: string, value: boolean) => setFlag(noteId, 'pinned', value);

/** Physical → logical, to whole pixels, halves upward. */
export function toLogical(physical: number, scale: number): number {
  const s = isFiniteNumber(scale) && scale > 0 ? scale : 1;
  return Math.round(physical / s);
}

/**
 * Measures the window this document runs in and stores its expanded geometry. Callers never
 * run it while collapsed, so `height` is always the expanded height.
 */
/** This document's window in logical pixels, or null when it cannot be measured. */
async function measureOwnWindow(): Promise<{ x: number; y: number; width: number; height: number } | null> {
  try {
    const [scale, pos, size] = await Promise.all([windows.scaleFactor(), windows.outerPosition(), windows.innerSize()]);
    return {
      x: toLogical(pos.x, scale),
      y: toLogical(pos.y, scale),
      width: toLogical(size.width, scale),
      height: toLogical(size.height, scale),
    };
  } catch {
    // The window may be going away; its last stored geometry stays valid.
    return null;
  }
}

export async function saveWindowGeometry(noteId: string): Promise<void> {
  if (!insideApp) return;
  const m = await measureOwnWindow();
  if (!m) return;
  storeGeometry(noteId, {
    ...m,
    collapsed: false,
    pinned: loadGeometry(noteId)?.pinned ?? false,
  });
}

/**
 * A collapsed widget resized by its side edges: its stored width and place follow the window,
 * while the stored height stays the expanded one. Without a stored record nothing is written.
 */
export async function saveCollapsedWidth(noteId: string): Promise<void> {
  if (!insideApp) return;
  const m = await measureOwnWindow();
  const g = loadGeometry(noteId);
  if (!m || !g) return;
  storeGeometry(noteId, { ...g, x: m.x, y: m.y, width: m.width });
}

// ---- windows ------------------------------------------------------------------------------

async function listLabels(): Promise<string[]> {
  try {
    return await windows.list();
  } catch {
    return [];
  }
}

async function windowExists(label: string): Promise<boolean> {
  return (await listLabels()).includes(label);
}

async function closeIfOpen(label: string): Promise<void> {
  if (!(await windowExists(label))) return;
  try {
    await windows.close(label);
  } catch {
    // A window that is already gone or refuses to close is not reported.
  }
}

/** Window options for a note's widget, from its saved geometry. */
export function widgetWindowOptions(noteId: string, g: StickyGeometry | undefined) {
  return {
    label: widgetLabel(noteId),
    url: widgetUrl(noteId),
    title: 'Заметка',
    width: g ? g.width : DEFAULT_WIDTH,
    height: g ? (g.collapsed ? COLLAPSED_HEIGHT : g.height) : DEFAULT_HEIGHT,
    ...(g ? { x: g.x, y: g.y } : {}),
    minWidth: MIN_WIDTH,
    minHeight: COLLAPSED_HEIGHT,
    decorations: false,
    transparent: true,
    alwaysOnTop: g ? g.pinned : false,
    skipTaskbar: true,
    resizable: true,
    maximizable: false,
    shadow: false,
  };
}

/** Opens the note's widget, or focuses it when it is open already. */
export async function openWidget(noteId: string): Promise<void> {
  if (!insideApp) return;
  // The broadcast is not waited for before the window is looked up: the host takes requests in
  // the order they are sent, so it still goes out before the window is made.
  const broadcast = writeOpen(noteId, true);
  const label = widgetLabel(noteId);
  if (await windowExists(label)) {
    try {
      await windows.focus(label);
    } catch {
      // Focus is a courtesy; the widget is on the desktop either way.
    }
  } else {
    // Requested, not awaited: a failed creation leaves the id listed, to be tried again later.
    windows.create(widgetWindowOptions(noteId, loadGeometry(noteId))).catch(() => {});
  }
  await broadcast;
}

/** Takes a note off the desktop: removes it from the open-list and closes its window. */
export async function closeWidget(noteId: string): Promise<void> {
  await markOpen(noteId, false);
  if (!insideApp) return;
  await closeIfOpen(widgetLabel(noteId));
}

// Show, hide and toggle run one at a time: a double click on the tray is two toggles, and the
// second must see the windows the first has left, not race it.
let massOperation: Promise<void> = Promise.resolve();

function oneAtATime(run: () => Promise<void>): Promise<void> {
  const next = massOperation.then(run, run);
  massOperation = next.catch(() => {});
  return next;
}

/** Opens every listed widget in list order, dropping ids whose note is missing or deleted. */
export function showAllWidgets(): Promise<void> {
  return oneAtATime(showAll);
}

/** Closes every listed widget window; the open-list stays, so show-all brings them back. */
export function hideAllWidgets(): Promise<void> {
  return oneAtATime(hideAll);
}

export function toggleAllWidgets(): Promise<void> {
  return oneAtATime(async () => {
    if (!insideApp) return;
    const labels = await listLabels();
    if (labels.some((l) => l.startsWith(WIDGET_LABEL_PREFIX))) await hideAll();
    else await showAll();
  });
}

async function showAll(): Promise<void> {
  if (!insideApp) return;
  const ids = loadOpenList();
  // The listed notes are read all at once, and the windows are asked for one after another in
  // the list's order without waiting on the host in between: they load side by side, and the
  // host shows them in the order they were made. Requests reach the host in the order they
  // are sent, so each list write and broadcast still comes before its window.
  const reads = ids.map((id) =>
    store.get(id).then(
      (note) => !!note && note.deletedAt == null,
      // An unreadable store says nothing about the note: keep the id, skip the window this time.
      () => null,
    ),
  );
  const open = new Set(await listLabels());
  const sent: Array<Promise<unknown>> = [];
  for (const [i, id] of ids.entries()) {
    const live = await reads[i];
    if (live === null) continue;
    sent.push(writeOpen(id, live));
    if (!live) continue;
    const label = widgetLabel(id);
    if (open.has(label)) sent.push(windows.focus(label).catch(() => {}));
    else windows.create(widgetWindowOptions(id, loadGeometry(id))).catch(() => {});
  }
  await Promise.all(sent);
}

async function hideAll(): Promise<void> {
  if (!insideApp) return;
  for (const id of loadOpenList()) await closeIfOpen(widgetLabel(id));
}
