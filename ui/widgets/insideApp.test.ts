// @vitest-environment jsdom
// Window management, geometry measuring, glass and own-window following with a stand-in host:
// the real shell module talks to it through the same message handler the application gives.
import 'fake-indexeddb/auto';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { TestHost } from './testHost';

const host = new TestHost();
let W: typeof import('./windows');
let G: typeof import('./glass');
let O: typeof import('./ownWindow');
let S: typeof import('../notes/store');

const tick = () => new Promise((r) => setTimeout(r, 0));
async function settle(n = 10) {
  for (let i = 0; i < n; i++) await Promise.resolve();
}

beforeAll(async () => {
  vi.resetModules();
  host.install();
  const shell = await import('../shell');
  expect(shell.insideApp).toBe(true);
  W = await import('./windows');
  G = await import('./glass');
  O = await import('./ownWindow');
  S = await import('../notes/store');
});

beforeEach(() => {
  host.reset();
  localStorage.clear();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function note(id: string, deletedAt: number | null = null) {
  const t = Date.UTC(2026, 0, 1);
  return { id, title: id, body: '# ' + id, tags: [], pinned: false, createdAt: t, updatedAt: t, deletedAt };
}

describe('saveWindowGeometry', () => {
  it.each([
    // scale, physical outer, physical inner, stored x/y/width/height
    [1.5, { x: 151, y: 75 }, { width: 481, height: 570 }, [101, 50, 321, 380]],
    // halves go upward, also below zero (-1.5 → -1)
    [2, { x: -3, y: 5 }, { width: 641, height: 761 }, [-1, 3, 321, 381]],
  ])('scale %s: physical values become whole logical pixels', async (scale, outer, inner, [x, y, width, height]) => {
    host.scale = scale;
    host.outer = outer;
    host.inner = inner;
    await W.saveWindowGeometry('n');
    expect(W.loadGeometry('n')).toEqual({ x, y, width, height, collapsed: false, pinned: false });
  });

  it('keeps the stored pinned flag and clears collapsed', async () => {
    W.storeGeometry('n', { x: 1, y: 1, width: 300, height: 300, collapsed: true, pinned: true });
    host.outer = { x: 40, y: 50 };
    await W.saveWindowGeometry('n');
    expect(W.loadGeometry('n')).toEqual({ x: 40, y: 50, width: 320, height: 380, collapsed: false, pinned: true });
  });
});

describe('openWidget / closeWidget', () => {
  it('creates a first widget with the default options and broadcasts the change', async () => {
    const changed = vi.fn();
    const off = W.onDesktopChanged(changed);
    await W.openWidget('n1');
    await tick();
    const [create] = host.ops('window.create');
    // The option values themselves are pinned in windows.test.ts; here: they reach the host whole.
    expect(create).toEqual({ op: 'window.create', ...W.widgetWindowOptions('n1', undefined) });
    expect(W.loadOpenList()).toEqual(['n1']);
    expect(changed).toHaveBeenCalledTimes(1);
    off();
  });

  it('a saved collapsed widget is created 36 high at its place, keeping its expanded height', async () => {
    W.storeGeometry('n2', { x: 100, y: 200, width: 260, height: 300, collapsed: true, pinned: true });
    await W.openWidget('n2');
    expect(host.ops('window.create')[0]).toMatchObject({ width: 260, height: 36, x: 100, y: 200, alwaysOnTop: true });
    expect(W.loadGeometry('n2')!.height).toBe(300);
  });

  it('an open widget is focused, not created again, and moves to the end of the list', async () => {
    localStorage.setItem('sticky-open', '["a","b"]');
    host.labels.add('sticky-a');
    await W.openWidget('a');
    expect(host.ops('window.create')).toEqual([]);
    expect(host.ops('window.set_focus')).toEqual([{ op: 'window.set_focus', label: 'sticky-a' }]);
    expect(W.loadOpenList()).toEqual(['b', 'a']);
  });

  it('closeWidget removes the id and closes only an existing window', async () => {
    localStorage.setItem('sticky-open', '["a","b"]');
    host.labels.add('sticky-a');
    await W.closeWidget('a');
    await W.closeWidget('b');
    expect(W.loadOpenList()).toEqual([]);
    expect(host.ops('window.close')).toEqual([{ op: 'window.close', label: 'sticky-a' }]);
    expect([...host.labels]).toEqual(['main']);
  });
});

describe('show, hide and toggle all', () => {
  it('showAllWidgets opens live notes in list order and drops missing and deleted ones', async () => {
    await S.store.save(note('live1'));
    await S.store.save(note('gone', Date.UTC(2026, 0, 2)));
    await S.store.save(note('live2'));
    localStorage.setItem('sticky-open', '["live1","gone","missing","live2"]');
    host.labels.add('sticky-live2');
    await W.showAllWidgets();
    expect(host.ops('window.create').map((r) => r.label)).toEqual(['sticky-live1']);
    expect(host.ops('window.set_focus').map((r) => r.label)).toEqual(['sticky-live2']);
    expect(W.loadOpenList()).toEqual(['live1', 'live2']);
  });

  it('showAllWidgets asks for every window in list order without waiting for any to be made', async () => {
    for (const id of ['s3', 's1', 's2']) await S.store.save(note(id));
    localStorage.setItem('sticky-open', '["s1","s2","s3"]');
    host.holdOps.add('window.create');
    const shown = W.showAllWidgets();
    for (let t = 0; host.ops('window.create').length < 3 && t < 500; t++) await tick();
    // All three are asked for while the host has answered none of them.
    expect(host.ops('window.create').map((r) => r.label)).toEqual(['sticky-s1', 'sticky-s2', 'sticky-s3']);
    // Each list write and broadcast goes out before its window is asked for.
    const order = host.requests.filter((r) => r.op === 'event.emit' || r.op === 'window.create').map((r) => r.op);
    expect(order).toEqual(['event.emit', 'window.create', 'event.emit', 'window.create', 'event.emit', 'window.create']);
    host.holdOps.clear();
    host.release('window.create');
    await shown;
    expect(W.loadOpenList()).toEqual(['s1', 's2', 's3']);
    expect([...host.labels].sort()).toEqual(['main', 'sticky-s1', 'sticky-s2', 'sticky-s3']);
  });

  it('hideAllWidgets closes listed windows only and leaves the list; show brings them back', async () => {
    await S.store.save(note('h1'));
    await S.store.save(note('h2'));
    localStorage.setItem('sticky-open', '["h1","h2"]');
    host.labels = new Set(['main', 'sticky-h1', 'sticky-h2', 'sticky-stray']);
    await W.hideAllWidgets();
    expect([...host.labels].sort()).toEqual(['main', 'sticky-stray']);
    expect(W.loadOpenList()).toEqual(['h1', 'h2']);
    expect(host.ops('event.emit')).toEqual([]);

    host.labels.delete('sticky-stray');
    await W.showAllWidgets();
    expect([...host.labels].sort()).toEqual(['main', 'sticky-h1', 'sticky-h2']);
  });

  it('toggleAllWidgets hides when any widget window is open and shows when none is', async () => {
    await S.store.save(note('t1'));
    await S.store.save(note('t2'));
    localStorage.setItem('sticky-open', '["t1","t2"]');
    host.labels.add('sticky-t1');
    await W.toggleAllWidgets();
    expect([...host.labels]).toEqual(['main']);
    await W.toggleAllWidgets();
    expect([...host.labels].sort()).toEqual(['main', 'sticky-t1', 'sticky-t2']);
  });

  it('two toggles at once run one after the other: the second sees what the first left', async () => {
    await S.store.save(note('d1'));
    localStorage.setItem('sticky-open', '["d1"]');
    host.labels.add('sticky-d1');
    // The first toggle's close is answered late; the second toggle starts meanwhile.
    host.holdOps.add('window.close');
    const first = W.toggleAllWidgets();
    const second = W.toggleAllWidgets();
    await settle(30);
    expect(host.ops('window.list')).toHaveLength(2); // the first one's two, none of the second's yet
    host.holdOps.clear();
    host.release('window.close');
    await Promise.all([first, second]);
    // Hidden, then shown again: the widget is back, created once.
    expect([...host.labels].sort()).toEqual(['main', 'sticky-d1']);
    expect(host.ops('window.create').map((r) => r.label)).toEqual(['sticky-d1']);
  });

  it('a collapsed widget resized by its sides stores its width and place, not its height', async () => {
    W.storeGeometry('c', { x: 5, y: 6, width: 300, height: 400, collapsed: true, pinned: true });
    host.scale = 2;
    host.outer = { x: 40, y: 60 };
    host.inner = { width: 500, height: 72 };
    await W.saveCollapsedWidth('c');
    expect(W.loadGeometry('c')).toEqual({ x: 20, y: 30, width: 250, height: 400, collapsed: true, pinned: true });
    await W.saveCollapsedWidth('none');
    expect(W.loadGeometry('none')).toBeUndefined();
  });

  it('onTrayCommand hands the payload string to the callback until cancelled', async () => {
    const seen: string[] = [];
    const off = W.onTrayCommand((c) => seen.push(c));
    await tick();
    host.dispatch('tray-command', 'widgets-toggle');
    host.dispatch('tray-command', 42);
    off();
    host.dispatch('tray-command', 'new-note');
    expect(seen).toEqual(['widgets-toggle']);
  });
});

describe('attachGlass', () => {
  it('sets the wallpaper, aligns it and realigns after each move', async () => {
    const el = document.createElement('div');
    host.outer = { x: 500, y: 300 };
    const cancel = G.attachGlass(el);
    await tick();
    await tick();
    expect(el.style.backgroundImage).toBe('url("data:image/png;base64,AAAA")');
    expect(el.style.backgroundSize).toBe('1920px 1080px');
    expect(el.style.backgroundPosition).toBe('-436px -236px');

    host.outer = { x: 510, y: 300 };
    host.dispatch('window:moved', host.outer);
    await tick();
    await tick();
    expect(el.style.backgroundPosition).toBe('-446px -236px');

    cancel();
    host.outer = { x: 0, y: 0 };
    host.dispatch('window:moved', host.outer);
    await tick();
    expect(el.style.backgroundPosition).toBe('-446px -236px');
  });

  it('without a monitor the pass is skipped; without a wallpaper it warns and stops', async () => {
    const el = document.createElement('div');
    host.monitor = null;
    const cancel = G.attachGlass(el);
    await tick();
    await tick();
    expect(el.style.backgroundImage).toContain('data:image/png');
    expect(el.style.backgroundPosition).toBe('');
    cancel();

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const plain = document.createElement('div');
    host.wallpaper = { error: 'обои не заданы' };
    host.requests = [];
    G.attachGlass(plain);
    await tick();
    await tick();
    expect(warn).toHaveBeenCalledWith('обои недоступны, стекло будет однотонным:', expect.any(Error));
    expect(String(warn.mock.calls[0][1])).toContain('обои не заданы');
    expect(plain.getAttribute('style')).toBeNull();
    expect(host.ops('event.listen')).toEqual([]);
  });

  it('a cancel before the wallpaper arrives leaves the element plain and subscribes to nothing', async () => {
    host.holdOps.add('invoke');
    const el = document.createElement('div');
    const cancel = G.attachGlass(el);
    cancel();
    host.holdOps.clear();
    host.release('invoke');
    await tick();
    await tick();
    expect(el.getAttribute('style')).toBeNull();
    expect(host.ops('event.listen')).toEqual([]);
  });
});

describe('own window', () => {
  it('followWindowGeometry saves at once, then 200 ms after the last move, and not while collapsed', async () => {
    vi.useFakeTimers();
    let collapsed = false;
    const cancel = O.followWindowGeometry('f', () => collapsed);
    await vi.advanceTimersByTimeAsync(0);
    expect(W.loadGeometry('f')).toMatchObject({ x: 0, y: 0 });

    host.outer = { x: 10, y: 10 };
    host.dispatch('window:moved', host.outer);
    await vi.advanceTimersByTimeAsync(150);
    host.outer = { x: 20, y: 20 };
    host.dispatch('window:moved', host.outer);
    await vi.advanceTimersByTimeAsync(150);
    expect(W.loadGeometry('f')).toMatchObject({ x: 0, y: 0 });
    await vi.advanceTimersByTimeAsync(60);
    expect(W.loadGeometry('f')).toMatchObject({ x: 20, y: 20 });

    collapsed = true;
    host.outer = { x: 30, y: 30 };
    host.dispatch('window:moved', host.outer);
    await vi.advanceTimersByTimeAsync(300);
    expect(W.loadGeometry('f')).toMatchObject({ x: 20, y: 20 });

    // A resize re-cuts the corners at once; expanding then stores the new place after 200 ms.
    collapsed = false;
    const before = host.invoked('round_window_corners').length;
    host.dispatch('window:resized', { width: 320, height: 380 });
    expect(host.invoked('round_window_corners').length).toBe(before + 1);
    await vi.advanceTimersByTimeAsync(250);
    expect(W.loadGeometry('f')).toMatchObject({ x: 30, y: 30 });

    cancel();
    host.outer = { x: 99, y: 99 };
    host.dispatch('window:moved', host.outer);
    await vi.advanceTimersByTimeAsync(300);
    expect(W.loadGeometry('f')).toMatchObject({ x: 30, y: 30 });
  });

  it('a cancel before the subscriptions are confirmed still removes them', async () => {
    host.holdOps.add('event.listen');
    const cancel = O.followWindowGeometry('g', () => true);
    cancel();
    host.holdOps.clear();
    host.release('event.listen');
    await settle(20);
    host.outer = { x: 5, y: 5 };
    host.dispatch('window:moved', host.outer);
    await new Promise((r) => setTimeout(r, 250));
    expect(W.loadGeometry('g')).toBeUndefined();
    expect(host.ops('event.unlisten').map((r) => r.event).sort()).toEqual(['window:moved', 'window:resized']);
  });

  it('inner size is reported in logical pixels; a failed corner cut only warns', async () => {
    host.scale = 2;
    host.inner = { width: 640, height: 72 };
    expect(await O.getOwnInnerSize()).toEqual({ width: 320, height: 36 });

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    host.commands.round_window_corners = () => {
      throw new Error('окно без дескриптора');
    };
    await expect(O.roundOwnCorners()).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith('не удалось обрезать углы окна:', expect.any(Error));
  });
});
