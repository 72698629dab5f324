// The only module that talks to the host. Outside the application every function here returns
// its default at once: queries give their defaults, subscriptions a cancel that does nothing,
// broadcasts send nothing. The wire format is described in ./protocol.ts.
import type { MonitorInfo, Reply, WindowOptions } from './protocol';

export type { MonitorInfo, WindowOptions } from './protocol';

interface ShellHandler {
  postMessage(message: string): Promise<unknown>;
}

type Handler = (payload: any) => void;
type FlushHandler = () => unknown | Promise<unknown>;

function handler(): ShellHandler | undefined {
  const w = globalThis as any;
  return w.webkit?.messageHandlers?.shell as ShellHandler | undefined;
}

/** True when the document runs inside the application's web view. */
export const insideApp: boolean = typeof window !== 'undefined' && handler() !== undefined;

/** Sends one request to the host; resolves with its value or rejects with its error text. */
export async function request<T = unknown>(op: string, params: Record<string, unknown> = {}): Promise<T> {
  const h = handler();
  if (!h) throw new Error('нет связи с приложением');
  const raw = await h.postMessage(JSON.stringify({ op, ...params }));
  const reply = (typeof raw === 'string' ? JSON.parse(raw) : raw) as Reply<T>;
  if (reply && typeof reply === 'object' && 'error' in reply) throw new Error(String(reply.error));
  return (reply as { ok: T }).ok;
}

/** Runs a host command of the command table. */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return request<T>('invoke', { cmd, args });
}

// ---- events -------------------------------------------------------------------------------

const listeners = new Map<string, Set<Handler>>();
const flushers = new Set<FlushHandler>();

function dispatch(event: string, payload: unknown): void {
  const set = listeners.get(event);
  if (!set) return;
  for (const h of [...set]) {
    try {
      h(payload);
    } catch (e) {
      console.error(e);
    }
  }
}

/**
 * Runs every registered flush; false when one answered false (it holds a change that could not
 * be stored): the host then keeps the window, or the program, open. A flush that throws is a
 * fault of its own and is only logged, so that it can never keep the program from ending.
 */
async function flush(): Promise<boolean> {
  const outcomes = await Promise.allSettled([...flushers].map((f) => Promise.resolve().then(f)));
  let saved = true;
  for (const o of outcomes) {
    if (o.status === 'rejected') console.error('сброс перед закрытием не удался:', o.reason);
    else if (o.value === false) saved = false;
  }
  return saved;
}

if (typeof window !== 'undefined') {
  (window as any).__listorikShell = { dispatch, flush };
}

/**
 * Subscribes to an event. The cancel function is returned at once; a cancel that comes before
 * the host has confirmed the subscription removes it as soon as it is in place.
 */
export function listen<T = unknown>(
  event: string,
  h: (payload: T) => void,
  onError?: (error: unknown) => void,
): () => void {
  if (!insideApp) return () => {};
  let cancelled = false;
  let active = false;
  const wrapped: Handler = (p) => {
    if (!cancelled) h(p as T);
  };
  const remove = () => {
    const set = listeners.get(event);
    if (!set) return;
    set.delete(wrapped);
    if (set.size === 0) {
      listeners.delete(event);
      request('event.unlisten', { event }).catch(() => {});
    }
  };
  const first = !listeners.has(event);
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(wrapped);
  const ready = first ? request('event.listen', { event }) : Promise.resolve(null);
  ready.then(
    () => {
      active = true;
      if (cancelled) remove();
    },
    (e) => {
      if (onError) {
        if (!cancelled) onError(e);
      } else {
        console.warn('не удалось подписаться на событие:', e);
      }
      cancelled = true;
      remove();
    },
  );
  return () => {
    if (cancelled) return;
    cancelled = true;
    if (active) remove();
  };
}

/** Broadcasts an event to every window (the sender included). */
export async function emit(event: string, payload: unknown = null): Promise<void> {
  if (!insideApp) return;
  await request('event.emit', { event, payload });
}

/**
 * Registers work that must finish before this document goes away (its window closes or the
 * application exits). The host waits for it, about a second at most. Work that resolves to
 * false holds something it could not store: the window stays open, and "Выход" does not end
 * the program.
 */
export function onBeforeClose(f: FlushHandler): () => void {
  flushers.add(f);
  return () => flushers.delete(f);
}

// ---- windows ------------------------------------------------------------------------------

export interface Position {
  x: number;
  y: number;
}
export interface Size {
  width: number;
  height: number;
}

const withLabel = (label?: string) => (label === undefined ? {} : { label });

export const windows = {
  list: (): Promise<string[]> => (insideApp ? request<string[]>('window.list') : Promise.resolve([])),
  create: (options: WindowOptions): Promise<void> =>
    insideApp ? request<void>('window.create', { ...options }) : Promise.resolve(),
  show: (label?: string) => request<void>('window.show', withLabel(label)),
  hide: (label?: string) => request<void>('window.hide', withLabel(label)),
  close: (label?: string) => request<void>('window.close', withLabel(label)),
  minimize: (label?: string) => request<void>('window.minimize', withLabel(label)),
  focus: (label?: string) => request<void>('window.set_focus', withLabel(label)),
  isVisible: (label?: string) => request<boolean>('window.is_visible', withLabel(label)),
  isMinimized: (label?: string) => request<boolean>('window.is_minimized', withLabel(label)),
  scaleFactor: (label?: string) => request<number>('window.scale_factor', withLabel(label)),
  outerPosition: (label?: string) => request<Position>('window.outer_position', withLabel(label)),
  innerSize: (label?: string) => request<Size>('window.inner_size', withLabel(label)),
  setSize: (width: number, height: number, label?: string) =>
    request<void>('window.set_size', { ...withLabel(label), width, height }),
  setPosition: (x: number, y: number, label?: string) =>
    request<void>('window.set_position', { ...withLabel(label), x, y }),
  setAlwaysOnTop: (value: boolean, label?: string) =>
    request<void>('window.set_always_on_top', { ...withLabel(label), value }),
  startDragging: (label?: string) => request<void>('window.start_dragging', withLabel(label)),
  startResizeDragging: (edge: ResizeEdge, label?: string) =>
    request<void>('window.start_resize_dragging', { ...withLabel(label), edge }),
  theme: (label?: string) => request<string>('window.theme', withLabel(label)),
  currentMonitor: (label?: string) => request<MonitorInfo | null>('window.current_monitor', withLabel(label)),
  /** Own-window events; each returns its cancel function at once. */
  onMoved: (h: (p: Position) => void) => listen<Position>('window:moved', h),
  onResized: (h: (s: Size) => void) => listen<Size>('window:resized', h),
  /** `onError` hears a failed subscription (the failure comes later than the return). */
  onThemeChanged: (h: (theme: string) => void, onError?: (error: unknown) => void) =>
    listen<string>('window:theme-changed', h, onError),
};

export type ResizeEdge = 'n' | 'ne' | 'e' | 'se' | 's' | 'sw' | 'w' | 'nw';

/** The program as a whole: whether a tray shows it, and the way out without a tray. */
export const application = {
  /** True while a tray host shows the tray item (and outside the application). */
  trayShown: (): Promise<boolean> =>
    insideApp ? request<boolean>('app.tray_shown') : Promise.resolve(true),
  exit: (): Promise<void> => (insideApp ? request<void>('app.exit') : Promise.resolve()),
  /** "tray-availability": a tray host started or stopped showing the item. */
  onTrayAvailability: (h: (shown: boolean) => void) => listen<boolean>('tray-availability', (v) => h(v === true)),
};

export const autostart = {
  enable: () => request<void>('autostart.enable'),
  disable: () => request<void>('autostart.disable'),
  isEnabled: () => request<boolean>('autostart.is_enabled'),
};
