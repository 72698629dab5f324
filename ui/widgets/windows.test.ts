// @vitest-environment jsdom
// The open-list and geometry records as a browser outside the application keeps them.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  closeWidget,
  keepListed,
  loadGeometry,
  loadOpenList,
  markOpen,
  openWidget,
  setCollapsedFlag,
  setPinnedFlag,
  storeGeometry,
  widgetWindowOptions,
} from './windows';

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe('open-list', () => {
  it.each([
    ['missing key', null, []],
    ['text that is not JSON', '["a", ', []],
    ['JSON that is not an array', '{"a":1}', []],
    ['foreign entries are skipped, ids kept', '["a",1,null,"b"]', ['a', 'b']],
  ])('%s', (_name, raw, expected) => {
    if (raw !== null) localStorage.setItem('sticky-open', raw);
    expect(loadOpenList()).toEqual(expected);
  });

  it('markOpen moves an id to the end, removing every duplicate, and removes it when closed', async () => {
    localStorage.setItem('sticky-open', '["a","b","a","c"]');
    await markOpen('a', true);
    expect(JSON.parse(localStorage.getItem('sticky-open')!)).toEqual(['b', 'c', 'a']);
    await markOpen('b', false);
    expect(JSON.parse(localStorage.getItem('sticky-open')!)).toEqual(['c', 'a']);
    await markOpen('zzz', false);
    expect(loadOpenList()).toEqual(['c', 'a']);
  });

  it('keepListed leaves a listed id where it is and puts a missing one back at the end', async () => {
    localStorage.setItem('sticky-open', '["a","b","c"]');
    await keepListed('a');
    expect(loadOpenList()).toEqual(['a', 'b', 'c']);
    await keepListed('d');
    expect(loadOpenList()).toEqual(['a', 'b', 'c', 'd']);
  });

  it('markOpen starts a fresh list over unreadable text', async () => {
    localStorage.setItem('sticky-open', 'not json');
    await markOpen('x', true);
    expect(localStorage.getItem('sticky-open')).toBe('["x"]');
  });

  it('a failed write is ignored and the stored list stays', async () => {
    localStorage.setItem('sticky-open', '["a"]');
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    await expect(markOpen('b', true)).resolves.toBeUndefined();
    expect(() => storeGeometry('a', { x: 0, y: 0, width: 1, height: 1, collapsed: false, pinned: false })).not.toThrow();
    vi.restoreAllMocks();
    expect(loadOpenList()).toEqual(['a']);
  });

  it('outside the application openWidget leaves the list alone and closeWidget still writes it', async () => {
    localStorage.setItem('sticky-open', '["a","b"]');
    await openWidget('c');
    expect(loadOpenList()).toEqual(['a', 'b']);
    await closeWidget('a');
    expect(loadOpenList()).toEqual(['b']);
  });
});

describe('geometry records', () => {
  const g = { x: -12, y: 40, width: 300, height: 420, collapsed: true, pinned: false };

  it('are written whole with the fields in their fixed order and read back', () => {
    // Spread in another order on purpose: the stored text must not depend on it.
    storeGeometry('n1', { pinned: g.pinned, height: g.height, collapsed: g.collapsed, width: g.width, y: g.y, x: g.x });
    expect(localStorage.getItem('sticky-geometry:n1')).toBe(
      '{"x":-12,"y":40,"width":300,"height":420,"collapsed":true,"pinned":false}',
    );
    expect(loadGeometry('n1')).toEqual(g);
  });

  it.each([
    ['missing', null],
    ['not JSON', '{"x":1'],
    ['not an object', '[1,2,3]'],
    ['numbers missing', '{"x":1,"y":2}'],
    ['a number that is not finite', '{"x":1,"y":2,"width":"wide","height":4}'],
  ])('read as none when %s', (_name, raw) => {
    if (raw !== null) localStorage.setItem('sticky-geometry:n2', raw);
    expect(loadGeometry('n2')).toBeUndefined();
  });

  it('flags are replaced one at a time, only over an existing record', () => {
    setCollapsedFlag('none', true);
    setPinnedFlag('none', true);
    expect(localStorage.getItem('sticky-geometry:none')).toBeNull();

    storeGeometry('n3', g);
    setPinnedFlag('n3', true);
    expect(loadGeometry('n3')).toEqual({ ...g, pinned: true });
    setCollapsedFlag('n3', false);
    expect(loadGeometry('n3')).toEqual({ ...g, pinned: true, collapsed: false });
  });
});

describe('widget window options', () => {
  it('without a saved geometry: default size, placed by the window system, not on top', () => {
    const o = widgetWindowOptions('5b1f-id', undefined);
    expect(o).toEqual({
      label: 'sticky-5b1f-id',
      url: 'widget.html?sticky=5b1f-id',
      title: 'Заметка',
      width: 320,
      height: 380,
      minWidth: 200,
      minHeight: 36,
      decorations: false,
      transparent: true,
      alwaysOnTop: false,
      skipTaskbar: true,
      resizable: true,
      maximizable: false,
      shadow: false,
    });
    expect('x' in o || 'y' in o).toBe(false);
  });

  it('a saved collapsed, pinned widget opens 36 high at its place and on top; the id is encoded', () => {
    const o = widgetWindowOptions('a b/ё', { x: 10, y: 20, width: 250, height: 300, collapsed: true, pinned: true });
    expect(o).toMatchObject({ url: 'widget.html?sticky=a%20b%2F%D1%91', width: 250, height: 36, x: 10, y: 20, alwaysOnTop: true });
  });
});
