// @vitest-environment jsdom
// The widget view with a stand-in host behind the real shell module: start steps, collapse,
// pinning, dragging, closing and collapse after copy, as the window operations show them.
import 'fake-indexeddb/auto';
import { act } from 'preact/test-utils';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { TestHost } from './testHost';
import type { Note } from '../notes/note';

const host = new TestHost();
let render: typeof import('preact').render;
let WidgetView: typeof import('./WidgetView').WidgetView;
let W: typeof import('./windows');
let store: typeof import('../notes/store').store;
let withBody: typeof import('../notes/text').withBody;
let createNote: typeof import('../notes/note').createNote;
let root: HTMLElement;

beforeAll(async () => {
  vi.resetModules();
  host.install();
  expect((await import('../shell')).insideApp).toBe(true);
  ({ render } = await import('preact'));
  ({ WidgetView } = await import('./WidgetView'));
  W = await import('./windows');
  ({ store } = await import('../notes/store'));
  ({ withBody } = await import('../notes/text'));
  ({ createNote } = await import('../notes/note'));
});

beforeEach(() => {
  host.reset();
  localStorage.clear();
  root = document.createElement('div');
  document.body.appendChild(root);
});

afterEach(async () => {
  await act(() => render(null, root));
  root.remove();
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete (navigator as any).clipboard;
});

const sleep = (ms: number) => act(() => new Promise<void>((r) => setTimeout(r, ms)));
async function waitFor<T>(probe: () => T | null | undefined | false, ms = 2000): Promise<T> {
  const until = Date.now() + ms;
  for (;;) {
    const v = probe();
    if (v) return v;
    if (Date.now() > until) throw new Error('timed out waiting');
    await sleep(5);
  }
}
const $ = <E extends Element = HTMLElement>(sel: string) => root.querySelector<E & HTMLElement>(sel);
const button = (title: string) => $<HTMLButtonElement>(`button[title="${title}"]`)!;
const fire = (el: Element, type: string, init: MouseEventInit = {}) =>
  act(() => void el.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, ...init })));

async function start(body: string): Promise<Note> {
  const n = withBody(createNote(), body);
  await store.save(n);
  await act(() => render(<WidgetView noteId={n.id} />, root));
  await waitFor(() => $('.sticky-tools') || $('.sticky.collapsed'));
  await sleep(10);
  return n;
}

describe('start', () => {
  it('rounds corners, restores the saved size, rounds again, lays the glass and stores geometry', async () => {
    const seed = withBody(createNote(), 'x');
    W.storeGeometry(seed.id, { x: 5, y: 6, width: 250, height: 300, collapsed: false, pinned: false });
    host.outer = { x: 5, y: 6 };
    host.inner = { width: 250, height: 300 };
    await store.save(seed);
    await act(() => render(<WidgetView noteId={seed.id} />, root));
    await waitFor(() => $('.sticky-tools'));
    await sleep(10);

    const order = host.requests
      .filter((r) => (r.op === 'invoke' && r.cmd === 'round_window_corners') || r.op === 'window.set_size')
      .map((r) => (r.op === 'invoke' ? 'round' : `size ${r.width}x${r.height}`));
    expect(order).toEqual(['round', 'size 250x300', 'round']);
    expect(host.invoked('desktop_wallpaper')).toHaveLength(1);
    expect($('.sticky-wall')!.style.backgroundImage).toContain('data:image/png');
    expect(W.loadGeometry(seed.id)).toEqual({ x: 5, y: 6, width: 250, height: 300, collapsed: false, pinned: false });
  });

  it('a widget saved collapsed is sized to the strip and stores no geometry at start', async () => {
    const seed = withBody(createNote(), 'x');
    W.storeGeometry(seed.id, { x: 5, y: 6, width: 250, height: 300, collapsed: true, pinned: false });
    host.inner = { width: 250, height: 36 };
    await store.save(seed);
    await act(() => render(<WidgetView noteId={seed.id} />, root));
    await sleep(30);
    expect(host.ops('window.set_size')).toEqual([{ op: 'window.set_size', width: 250, height: 36 }]);
    expect(W.loadGeometry(seed.id)).toMatchObject({ height: 300, collapsed: true });
  });
});

describe('collapse', () => {
  it('collapsing 300 high and expanding restores 300; a move while collapsed stores no position', async () => {
    host.inner = { width: 260, height: 300 };
    const n = await start('текст');
    expect(W.loadGeometry(n.id)).toMatchObject({ width: 260, height: 300, collapsed: false });

    await fire(button('Свернуть в полоску'), 'click');
    await waitFor(() => $('.sticky.collapsed'));
    expect(host.ops('window.set_size').at(-1)).toMatchObject({ width: 260, height: 36 });
    expect(button('Развернуть').textContent).toBe('▸');
    expect($('.sticky-body')).toBeNull();
    expect($('.sticky-tools')).toBeNull();
    expect(W.loadGeometry(n.id)).toMatchObject({ height: 300, collapsed: true });

    host.outer = { x: 400, y: 10 };
    host.dispatch('window:moved', host.outer);
    await sleep(260);
    expect(W.loadGeometry(n.id)).toMatchObject({ x: 0, y: 0, collapsed: true });

    // Double-click on the bar expands again.
    await fire($('.sticky-bar')!, 'dblclick');
    await waitFor(() => !$('.sticky.collapsed') && $('.sticky-tools'));
    expect(host.ops('window.set_size').at(-1)).toMatchObject({ width: 260, height: 300 });
    host.dispatch('window:resized', host.inner);
    await sleep(260);
    expect(W.loadGeometry(n.id)).toEqual({ x: 400, y: 10, width: 260, height: 300, collapsed: false, pinned: false });
  });

  it('after copying with the setting on, collapses 600 ms later; with it off, stays open', async () => {
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText: async () => {} } });
    for (const on of [true, false]) {
      host.reset();
      host.commands.get_settings = () => ({ startMode: 'window', collapseAfterCopy: on, theme: 'dark' });
      await act(() => render(null, root));
      await start('`код`');
      expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
      await fire($('.sticky-body code')!, 'click');
      await waitFor(() => $('.toast'));
      await sleep(400);
      expect($('.sticky.collapsed')).toBeNull();
      await sleep(300);
      expect(!!$('.sticky.collapsed')).toBe(on);
    }
  });
});

describe('bar', () => {
  it('pinning sets always-on-top and stores the flag into the record', async () => {
    const n = await start('x');
    await fire(button('Поверх окон: выключено'), 'click');
    await sleep(5);
    expect(host.ops('window.set_always_on_top')).toEqual([{ op: 'window.set_always_on_top', value: true }]);
    expect(W.loadGeometry(n.id)!.pinned).toBe(true);
    expect(button('Поверх окон: включено').className).toBe('sticky-btn on');
  });

  it('a primary press on the bar or title drags the window; on a button or with another button, not', async () => {
    await start('x');
    await fire($('.sticky-bar')!, 'mousedown');
    await fire($('.sticky-title')!, 'mousedown');
    await fire(button('Редактировать'), 'mousedown');
    await fire($('.sticky-bar')!, 'mousedown', { button: 2 });
    await sleep(5);
    expect(host.ops('window.start_dragging')).toHaveLength(2);
  });

  it('closing stores the geometry and a pending change before the window closes', async () => {
    const n = await start('старое');
    await fire(button('Редактировать'), 'click');
    const ta = await waitFor(() => $<HTMLTextAreaElement>('textarea.sticky-input'));
    await act(() => {
      ta.value = 'новое';
      ta.dispatchEvent(new Event('input', { bubbles: true }));
    });
    host.outer = { x: 77, y: 88 };
    let bodyAtClose: string | undefined;
    const closeSeen = waitFor(() => host.ops('window.close').length > 0);
    const realPost = (globalThis as any).webkit.messageHandlers.shell.postMessage;
    (globalThis as any).webkit.messageHandlers.shell.postMessage = async (m: string) => {
      if (JSON.parse(m).op === 'window.close') bodyAtClose = (await store.get(n.id))!.body;
      return realPost(m);
    };
    await fire(button('Скрыть виджет — заметка останется на столе'), 'click');
    await closeSeen;
    (globalThis as any).webkit.messageHandlers.shell.postMessage = realPost;
    expect(bodyAtClose).toBe('новое');
    expect(host.ops('window.close')).toEqual([{ op: 'window.close' }]);
    expect(W.loadGeometry(n.id)).toMatchObject({ x: 77, y: 88 });
  });

  it('while editing, takes a newer stored text only when it has no unsaved change of its own', async () => {
    const n = await start('первое');
    await fire(button('Редактировать'), 'click');
    const ta = await waitFor(() => $<HTMLTextAreaElement>('textarea.sticky-input'));
    // No change here: the text saved elsewhere shows in the editor.
    await store.save({ ...withBody(n, 'второе'), updatedAt: n.updatedAt + 1 });
    host.dispatch('note-changed', n.id);
    await waitFor(() => ta.value === 'второе');

    // An unsaved change here: the stored text does not replace it, and the save keeps both.
    const stored = (await store.get(n.id))!;
    await act(() => {
      ta.value = 'второе\nиз виджета';
      ta.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await store.save({ ...withBody(stored, 'из панели\nвторое'), updatedAt: stored.updatedAt + 1 });
    host.dispatch('note-changed', n.id);
    await sleep(30);
    expect(ta.value).toBe('второе\nиз виджета');
    await waitFor(() => ta.value === 'из панели\nвторое\nиз виджета', 3000);
    expect((await store.get(n.id))!.body).toBe('из панели\nвторое\nиз виджета');
  });

});

describe('saving', () => {
  it('ticks clicked around its own save and broadcast all reach the view and the store', async () => {
    const n = await start('- [ ] A\n- [ ] B\n- [ ] C');
    const box = (k: number) => $(`[data-cb="${k}"]`)!;
    host.holdOps.add('event.emit');
    await fire(box(0), 'click');
    // A's save lands; its "note-changed" is still on its way when B is clicked.
    const saved = async () => (await store.get(n.id))!.body.startsWith('- [x] A');
    for (let t = 0; !(await saved()) && t < 200; t++) await sleep(10);
    await fire(box(1), 'click');
    host.holdOps.delete('event.emit');
    host.release('event.emit');
    await sleep(120);
    await fire(box(2), 'click');
    const all = '- [x] A\n- [x] B\n- [x] C';
    await waitFor(() => $$checked() === 3, 3000);
    for (let t = 0; (await store.get(n.id))!.body !== all && t < 300; t++) await sleep(10);
    expect((await store.get(n.id))!.body).toBe(all);
  });

  it('a failed save shows "Не сохранено" with its reason, keeps the text and clears once a retry stores it', async () => {
    const n = await start('было');
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await fire(button('Редактировать'), 'click');
    const ta = await waitFor(() => $<HTMLTextAreaElement>('textarea.sticky-input'));
    const quota = new DOMException('quota', 'QuotaExceededError');
    const saveOver = vi.spyOn(store, 'saveOver').mockRejectedValueOnce(quota);
    await act(() => {
      ta.value = 'стало';
      ta.dispatchEvent(new Event('input', { bubbles: true }));
    });
    const line = await waitFor(() => $('.save-error'), 2000);
    expect(line.textContent).toBe('Не сохранено: нет места на диске');
    expect(ta.value).toBe('стало');
    await waitFor(() => !$('.save-error'), 3000);
    expect(saveOver).toHaveBeenCalledTimes(2);
    expect((await store.get(n.id))!.body).toBe('стало');
  });
});

describe('copying and double-clicks', () => {
  it('the release of a double-click copies nothing and folds nothing; a second copy does not put the fold off', async () => {
    const writes: string[] = [];
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: async (t: string) => void writes.push(t) },
    });
    host.commands.get_settings = () => ({ startMode: 'window', collapseAfterCopy: true, theme: 'light' });
    await start('слово `код`');
    const body = $('.sticky-body')!;
    // A double-click selects a word; its release must not copy it.
    const range = document.createRange();
    range.selectNodeContents(body.firstElementChild!.firstChild!);
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(range);
    await fire(body, 'mouseup', { detail: 2 });
    await fire(body, 'dblclick', { detail: 2 });
    await sleep(700);
    expect(writes).toEqual([]);
    expect($('.sticky.collapsed')).toBeNull();
    expect($('textarea.sticky-input')).not.toBeNull();
    document.getSelection()!.removeAllRanges();

    // Two copies 400 ms apart: the fold comes 600 ms after the first.
    await fire(button('Закончить правку'), 'click');
    await fire($('.sticky-body code')!, 'click');
    await sleep(400);
    await fire($('.sticky-body code')!, 'click');
    await waitFor(() => writes.length === 2);
    await waitFor(() => $('.sticky.collapsed'), 450);
  });
});

function $$checked(): number {
  return document.querySelectorAll('.sticky-body input[type="checkbox"]:checked').length;
}
