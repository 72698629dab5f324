// @vitest-environment jsdom
// The panel inside the application, with a stand-in host behind the real shell module and the
// real note store over fake-indexeddb: settings, autostart, widgets, tray commands, events.
import 'fake-indexeddb/auto';
import { act } from 'preact/test-utils';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Note } from '../notes/note';

// Counts the work the panel does for an event: every drawn list row asks for its relative
// time once, and every recomputation of the shown list runs the search over the whole list
// (a check of one note against the search does not count).
const work = vi.hoisted(() => ({ rows: 0, searches: 0 }));
vi.mock('../notes/text', async (importOriginal) => {
  const real = await importOriginal<typeof import('../notes/text')>();
  return {
    ...real,
    relativeTime: (...args: Parameters<typeof real.relativeTime>) => {
      work.rows++;
      return real.relativeTime(...args);
    },
    searchNotes: (...args: Parameters<typeof real.searchNotes>) => {
      if (args[0].length > 1) work.searches++;
      return real.searchNotes(...args);
    },
  };
});

interface Req {
  op: string;
  [k: string]: any;
}

/** Answers the shell's requests from a tiny model of windows, settings and autostart. */
class Host {
  requests: Req[] = [];
  labels = new Set<string>(['main']);
  settings: Record<string, unknown> = { startMode: 'window', collapseAfterCopy: false, theme: 'auto' };
  failSetSettings = false;
  autostart = false;
  failAutostart = false;
  systemTheme = 'light';
  /** Broadcasts come back to the sender unless held (then the test delivers them). */
  holdBroadcasts = false;

  reset() {
    this.requests = [];
    this.labels = new Set(['main']);
    this.settings = { startMode: 'window', collapseAfterCopy: false, theme: 'auto' };
    this.failSetSettings = false;
    this.autostart = false;
    this.failAutostart = false;
    this.systemTheme = 'light';
    this.holdBroadcasts = false;
  }

  ops(op: string, extra: Partial<Req> = {}) {
    return this.requests.filter((r) => r.op === op && Object.entries(extra).every(([k, v]) => r[k] === v));
  }

  dispatch(event: string, payload: unknown) {
    (window as any).__listorikShell.dispatch(event, payload);
  }

  private answer(r: Req): { ok: unknown } | { error: string } {
    switch (r.op) {
      case 'invoke':
        if (r.cmd === 'get_settings') return { ok: this.settings };
        if (r.cmd === 'set_settings') {
          if (this.failSetSettings) return { error: 'не найден каталог настроек' };
          this.settings = r.args.settings;
          return { ok: null };
        }
        return { error: 'неизвестная команда' };
      case 'event.emit':
        if (!this.holdBroadcasts) setTimeout(() => this.dispatch(r.event, r.payload), 0);
        return { ok: null };
      case 'window.list':
        return { ok: [...this.labels] };
      case 'window.create':
        this.labels.add(r.label);
        return { ok: null };
      case 'window.close':
        this.labels.delete(r.label);
        return { ok: null };
      case 'window.theme':
        return { ok: this.systemTheme };
      case 'autostart.is_enabled':
        return this.failAutostart ? { error: 'нет доступа' } : { ok: this.autostart };
      case 'autostart.enable':
      case 'autostart.disable':
        if (this.failAutostart) return { error: 'нет доступа' };
        this.autostart = r.op === 'autostart.enable';
        return { ok: null };
      default:
        return { ok: null };
    }
  }

  install() {
    (globalThis as any).webkit = {
      messageHandlers: {
        shell: {
          postMessage: (message: string) => {
            const r = JSON.parse(message) as Req;
            this.requests.push(r);
            return Promise.resolve().then(() => JSON.stringify(this.answer(r)));
          },
        },
      },
    };
  }
}

const host = new Host();
let render: typeof import('preact').render;
let PanelView: typeof import('./PanelView').PanelView;
let HOLD_QUIET_MS: number;
let HOLD_MOST_MS: number;
let HOLD_MIN_CHARS: number;
let store: typeof import('../notes/store').store;
let createNote: typeof import('../notes/note').createNote;
let withBody: typeof import('../notes/text').withBody;
let root: HTMLElement;
let warn: ReturnType<typeof vi.spyOn>;

beforeAll(async () => {
  vi.resetModules();
  host.install();
  expect((await import('../shell')).insideApp).toBe(true);
  ({ render } = await import('preact'));
  ({ PanelView, HOLD_QUIET_MS, HOLD_MOST_MS, HOLD_MIN_CHARS } = await import('./PanelView'));
  ({ store } = await import('../notes/store'));
  ({ createNote } = await import('../notes/note'));
  ({ withBody } = await import('../notes/text'));
});

beforeEach(async () => {
  host.reset();
  localStorage.clear();
  document.documentElement.removeAttribute('data-theme');
  // Every test starts from an empty note database.
  await new Promise<void>((res, rej) => {
    const r = indexedDB.deleteDatabase('pelmar');
    r.onsuccess = () => res();
    r.onerror = () => rej(r.error);
  });
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  root = document.createElement('div');
  document.body.appendChild(root);
});

afterEach(async () => {
  await act(() => render(null, root));
  root.remove();
  vi.restoreAllMocks();
});

const sleep = (ms: number) => act(() => new Promise<void>((r) => setTimeout(r, ms)));
async function waitFor<T>(probe: () => T | null | undefined | false, what = 'condition', ms = 3000): Promise<T> {
  const until = Date.now() + ms;
  for (;;) {
    const v = probe();
    if (v) return v;
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(5);
  }
}
const $ = <E extends HTMLElement = HTMLElement>(sel: string) => root.querySelector<E>(sel);
const $$ = (sel: string) => [...root.querySelectorAll<HTMLElement>(sel)];
const click = (el: Element) => act(() => void (el as HTMLElement).click());
const buttonByText = (text: string) => $$('button').find((b) => b.textContent === text);
const key = (k: string, init: KeyboardEventInit = {}) =>
  act(() => void window.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init })));

async function seed(...bodies: Array<string | [string, Partial<Note>]>): Promise<Note[]> {
  const out: Note[] = [];
  let t = 1_000_000;
  for (const b of bodies) {
    const [body, extra] = typeof b === 'string' ? [b, {}] : b;
    const n = { ...withBody(createNote(), body), updatedAt: (t -= 1000), ...extra };
    await store.save(n);
    out.push(n);
  }
  return out;
}

async function mount() {
  await act(() => render(<PanelView />, root));
  await waitFor(() => host.ops('autostart.is_enabled').length > 0 && host.ops('invoke', { cmd: 'get_settings' }).length > 0, 'start');
  await sleep(20);
}

async function openSettings() {
  await click(buttonByText('Настройки')!);
  return waitFor(() => $('.modal-back .modal.glass'), 'settings dialog');
}

const checkbox = (text: string) =>
  $$('label.setting').find((l) => l.textContent === text)!.querySelector('input') as HTMLInputElement;

describe('settings and theme inside the application', () => {
  it('start loads the settings, the autostart flag and applies the stored theme', async () => {
    host.settings = { startMode: 'widgets', theme: 'dark' };
    host.autostart = true;
    await mount();
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    await openSettings();
    expect($('.modal-head h2')!.textContent).toBe('Настройки');
    expect($$('.segmented .seg').map((b) => [b.textContent, b.className])).toEqual([
      ['Как в системе', 'seg'],
      ['Тёмное', 'seg on'],
      ['Светлое', 'seg'],
    ]);
    expect(checkbox('Запускать вместе с Windows').checked).toBe(true);
    expect(checkbox('Открывать не панель, а виджеты по иконке в трее').checked).toBe(true);
    // A field missing from the host's answer takes its default.
    expect(checkbox('Сворачивать виджет после копирования').checked).toBe(false);
  });

  it('a change is applied at once, stored whole, and broadcast only when stored; a failed one is shown and undone', async () => {
    await mount();
    await openSettings();
    await click(buttonByText('Тёмное')!);
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    await waitFor(() => host.ops('event.emit', { event: 'settings-changed' }).length === 1, 'broadcast');
    await click(checkbox('Сворачивать виджет после копирования'));
    await waitFor(() => host.ops('event.emit', { event: 'settings-changed' }).length === 2, 'second broadcast');
    const sent = host.ops('invoke', { cmd: 'set_settings' }).map((r) => r.args.settings);
    expect(sent).toEqual([
      { startMode: 'window', collapseAfterCopy: false, theme: 'dark', widgetsOnAllDesktops: true, newNoteShortcut: 'Ctrl+Alt+N' },
      { startMode: 'window', collapseAfterCopy: true, theme: 'dark', widgetsOnAllDesktops: true, newNoteShortcut: 'Ctrl+Alt+N' },
    ]);

    host.failSetSettings = true;
    await click(buttonByText('Светлое')!);
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    await waitFor(() => warn.mock.calls.some((c) => c[0] === 'не удалось сохранить настройки:'), 'warning');
    await sleep(20);
    expect(host.ops('event.emit', { event: 'settings-changed' })).toHaveLength(2);
    // The file still says "dark": so does the dialog, and it tells why.
    expect($('.settings-error')!.textContent).toBe('Не удалось сохранить настройки: не найден каталог настроек');
    expect($('.seg.on')!.textContent).toBe('Тёмное');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
    expect(checkbox('Сворачивать виджет после копирования').checked).toBe(true);

    host.failSetSettings = false;
    await click(buttonByText('Светлое')!);
    await waitFor(() => host.ops('event.emit', { event: 'settings-changed' }).length === 3, 'third broadcast');
    expect($('.settings-error')).toBeNull();
    expect($('.seg.on')!.textContent).toBe('Светлое');
  });

  it('"Как в системе" follows the window theme; a fixed choice stops following it', async () => {
    host.systemTheme = 'dark';
    await mount();
    await waitFor(() => document.documentElement.getAttribute('data-theme') === 'dark', 'system theme');
    host.dispatch('window:theme-changed', 'light');
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    await openSettings();
    await click(buttonByText('Тёмное')!);
    host.dispatch('window:theme-changed', 'light');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
  });

  it('a failed autostart switch leaves the box as it was; a successful one takes the new state', async () => {
    await mount();
    await openSettings();
    const box = checkbox('Запускать вместе с Windows');
    host.failAutostart = true;
    await click(box);
    await waitFor(() => warn.mock.calls.some((c) => c[0] === 'не удалось изменить автозапуск:'), 'warning');
    await sleep(10);
    expect(checkbox('Запускать вместе с Windows').checked).toBe(false);
    host.failAutostart = false;
    await click(checkbox('Запускать вместе с Windows'));
    await waitFor(() => host.autostart, 'enabled');
    await sleep(10);
    expect(checkbox('Запускать вместе с Windows').checked).toBe(true);
  });

  it('Escape closes the open dialog before it touches the search field', async () => {
    await mount();
    const search = $<HTMLInputElement>('.search')!;
    await act(() => {
      search.value = 'поиск';
      search.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await openSettings();
    search.focus();
    await key('Escape');
    expect($('.modal-back')).toBeNull();
    expect($<HTMLInputElement>('.search')!.value).toBe('поиск');
    await key('Escape');
    expect($<HTMLInputElement>('.search')!.value).toBe('');
    // Opening help closes settings: only one dialog at a time.
    await openSettings();
    await click(buttonByText('Как размечать заметки')!);
    // The guide's module is loaded when it is first opened.
    await waitFor(() => $('.modal.help'), 'help dialog');
    expect($$('.modal-back')).toHaveLength(1);
  });
});

describe('widgets from the panel', () => {
  it('start restores listed widgets and drops ids of deleted or missing notes', async () => {
    const [a, b] = await seed('Первая', 'Вторая');
    await store.remove(b.id);
    localStorage.setItem('sticky-open', JSON.stringify(['missing-id', b.id, a.id]));
    await mount();
    await waitFor(() => host.ops('window.create').length === 1, 'restore');
    expect(host.ops('window.create')[0].label).toBe('sticky-' + a.id);
    await waitFor(() => localStorage.getItem('sticky-open') === JSON.stringify([a.id]), 'open-list cleaned');
  });

  it('the widget button puts the note on the desktop and takes it off again', async () => {
    const [a] = await seed('Заметка на стол');
    await mount();
    const on = await waitFor(() => $$('.editor-bar button').find((b) => b.textContent === 'На стол'), 'button');
    expect(on.title).toBe('Показать заметку виджетом поверх окон');
    // The order of the bar: pin, mode, widget, spacer, delete.
    expect([...$('.editor-bar')!.children].map((c) => c.textContent || c.className)).toEqual([
      'Закрепить',
      'Просмотр',
      'На стол',
      'spacer',
      'Удалить',
    ]);
    await click(on);
    const off = await waitFor(() => buttonByText('Убрать со стола'), 'off button');
    expect(off.title).toBe('Закрыть виджет на рабочем столе');
    expect(host.labels.has('sticky-' + a.id)).toBe(true);
    await click(off);
    await waitFor(() => buttonByText('На стол'), 'on button again');
    expect(host.labels.has('sticky-' + a.id)).toBe(false);
    expect(JSON.parse(localStorage.getItem('sticky-open')!)).toEqual([]);
  });

  it('deleting a note takes its widget off the desktop before the soft delete', async () => {
    const [a, b] = await seed('Удаляемая', 'Остаётся');
    localStorage.setItem('sticky-open', JSON.stringify([a.id]));
    await mount();
    await waitFor(() => buttonByText('Убрать со стола'), 'listed');
    const removeSpy = vi.spyOn(store, 'remove');
    await click(buttonByText('Удалить')!);
    await waitFor(() => $$('.list li.item').length === 1, 'removed from the list');
    expect(removeSpy).toHaveBeenCalledWith(a.id);
    const closeAt = host.requests.findIndex((r) => r.op === 'window.close' && r.label === 'sticky-' + a.id);
    expect(closeAt).toBeGreaterThanOrEqual(0);
    expect(JSON.parse(localStorage.getItem('sticky-open')!)).toEqual([]);
    expect((await store.get(a.id))!.deletedAt).not.toBeNull();
    expect($<HTMLTextAreaElement>('textarea.input')!.value).toBe(b.body);
  });

  it('tray commands: new-note makes, writes, then opens the note as a widget', async () => {
    await seed(['Закреплённая', { pinned: true }]);
    await mount();
    host.dispatch('tray-command', 'new-note');
    await waitFor(() => host.ops('window.create').length === 1, 'widget opened');
    const label: string = host.ops('window.create')[0].label;
    const id = label.slice('sticky-'.length);
    expect(await store.get(id)).toBeTruthy();
    expect($$('.list li.item')[0].dataset.id).toBe(id);
    expect($$('.list li.item')[0].classList.contains('selected')).toBe(true);
    await waitFor(() => buttonByText('Убрать со стола'), 'open ids re-read');
  });

  it('tray commands: a failed write of the new note opens nothing', async () => {
    await mount();
    vi.spyOn(store, 'saveOver').mockRejectedValueOnce(new Error('диск полон'));
    host.dispatch('tray-command', 'new-note');
    await waitFor(() => $$('.list li.item').length === 1, 'listed');
    await sleep(30);
    expect(host.ops('window.create')).toHaveLength(0);
    // The note stays listed and selected.
    expect($('textarea.input')).not.toBeNull();
  });

  it('tray commands: hide, show and toggle drive the listed widgets; others do nothing', async () => {
    const [a, b] = await seed('Раз', 'Два');
    localStorage.setItem('sticky-open', JSON.stringify([a.id, b.id]));
    await mount();
    await waitFor(() => host.labels.size === 3, 'restored');
    host.dispatch('tray-command', 'widgets-hide');
    await waitFor(() => host.labels.size === 1, 'hidden');
    host.dispatch('tray-command', 'widgets-show');
    await waitFor(() => host.labels.size === 3, 'shown');
    host.dispatch('tray-command', 'widgets-toggle');
    await waitFor(() => host.labels.size === 1, 'toggled off');
    host.dispatch('tray-command', 'widgets-toggle');
    await waitFor(() => host.labels.size === 3, 'toggled on');
    const before = host.requests.length;
    host.dispatch('tray-command', 'something-else');
    await sleep(20);
    expect(host.requests.length).toBe(before);
    expect(JSON.parse(localStorage.getItem('sticky-open')!)).toEqual([a.id, b.id]);
  });
});

describe('note-changed', () => {
  it('a save from another window replaces the entry and re-sorts; a new live note (a conflict copy) is added', async () => {
    const [a, b] = await seed('Первая', 'Вторая');
    await mount();
    // The list is read from storage after the settings: on a busy machine later than mount's wait.
    await waitFor(() => $$('.list li.item').length === 2, 'list');
    expect($$('.list li.item .item-title').map((t) => t.textContent)).toEqual(['Первая', 'Вторая']);
    const changed = { ...withBody(b, 'Вторая, изменённая в виджете'), updatedAt: Date.now() };
    await store.save(changed);
    host.dispatch('note-changed', b.id);
    await waitFor(() => $$('.list li.item .item-title')[0]?.textContent === 'Вторая, изменённая в виджете', 're-sort');
    const gone = { ...withBody(createNote(), 'Удалённая'), deletedAt: Date.now() };
    await store.save(gone);
    host.dispatch('note-changed', gone.id);
    await sleep(30);
    expect($$('.list li.item')).toHaveLength(2);
    const copy = withBody(createNote(), 'Вторая (конфликт)');
    await store.save(copy);
    host.dispatch('note-changed', copy.id);
    await waitFor(() => $$('.list li.item').length === 3, 'copy listed');
    expect($$('.list li.item .item-title').map((t) => t.textContent)).toContain('Вторая (конфликт)');
    expect(a.id).toBeTruthy();
  });

  it("the panel's own late event does not overwrite newer typing", async () => {
    const [a] = await seed('Текст');
    await mount();
    host.holdBroadcasts = true;
    // The note opens once the list is read from storage, after what mount waits for.
    const ta = await waitFor(() => $<HTMLTextAreaElement>('textarea.input'), 'editor');
    const type = (v: string) =>
      act(() => {
        ta.value = v;
        ta.dispatchEvent(new Event('input', { bubbles: true }));
      });
    await type('Текст 1');
    await waitFor(() => host.ops('event.emit', { event: 'note-changed' }).length === 1, 'first save', 3000);
    await type('Текст 12');
    // The event of the first save arrives while the second change is pending.
    host.dispatch('note-changed', a.id);
    await sleep(30);
    expect($<HTMLTextAreaElement>('textarea.input')!.value).toBe('Текст 12');
    await waitFor(() => host.ops('event.emit', { event: 'note-changed' }).length === 2, 'second save', 3000);
    // And after the second write has landed, its event changes nothing either.
    host.dispatch('note-changed', a.id);
    await sleep(30);
    expect($<HTMLTextAreaElement>('textarea.input')!.value).toBe('Текст 12');
    expect((await store.get(a.id))!.body).toBe('Текст 12');
  });

  it('the panel does only as much as what it shows changes', async () => {
    const [a, b, c] = await seed('Альфа', 'Бета', 'Гамма');
    await mount();
    // The list is read from storage after the settings, which is all mount waits for: drawn
    // during the first measure, its three rows would count as that event's work.
    await waitFor(() => $$('.list li.item').length === 3, 'list');
    // The first note is open; the list shows all three.
    const titles = () => $$('.list li.item .item-title').map((t) => t.textContent);
    const editor = () => $<HTMLTextAreaElement>('textarea.input')!.value;
    let t = 2_000_000;
    const deliver = async (note: Note) => {
      await store.save(note);
      host.dispatch('note-changed', note.id);
    };
    // Events are handled in order; a change of the open note, delivered after the event under
    // test and waited for, marks the point where that event has been dealt with. It costs one
    // row, and one search over the list of its own while the list is narrowed (unnarrowed, the
    // list is shown as it is).
    let marks = 0;
    const measure = async (note: Note) => {
      work.rows = 0;
      work.searches = 0;
      await deliver(note);
      const body = `Альфа ${++marks}`;
      await deliver({ ...withBody(a, body), updatedAt: (t += 1000) });
      // The open note's row follows its editor a frame later: wait for both.
      await waitFor(() => editor() === body && titles().includes(body), 'marker change');
      await sleep(10);
      const narrowed = $<HTMLInputElement>('input.search')!.value !== '';
      return { rows: work.rows - 1, searches: work.searches - (narrowed ? 1 : 0) };
    };

    // The version the panel already holds (a second event for one save): nothing at all.
    expect(await measure(b)).toEqual({ rows: 0, searches: 0 });

    // A shown row that is not the open note: that row alone is drawn again.
    const b2 = { ...withBody(b, 'Бета 2'), updatedAt: (t += 1000) };
    expect((await measure(b2)).rows).toBe(1);
    expect(titles()).toEqual(['Альфа 2', 'Бета 2', 'Гамма']);

    // Narrowed by the search to "Альфа": a change of a note left out is not drawn at all…
    const search = $<HTMLInputElement>('input.search')!;
    const typeSearch = (v: string) =>
      act(() => {
        search.value = v;
        search.dispatchEvent(new Event('input', { bubbles: true }));
      });
    await typeSearch('Альфа');
    expect(titles()).toEqual(['Альфа 2']);
    const c2 = { ...withBody(c, 'Гамма 2'), updatedAt: (t += 1000) };
    expect(await measure(c2)).toEqual({ rows: 0, searches: 0 });

    // …but the list knows it once the search is cleared, in its new place.
    await typeSearch('');
    expect(titles()).toEqual(['Альфа 3', 'Гамма 2', 'Бета 2']);

    // A change that makes a left-out note match the search shows it.
    await typeSearch('Альфа');
    await deliver({ ...withBody(c2, 'Гамма и Альфа'), updatedAt: (t += 1000) });
    await waitFor(() => titles().length === 2, 'newly matching note');
    expect(titles()).toEqual(['Гамма и Альфа', 'Альфа 3']);
  });

  it("a panel in the background holds its editor's text while another window types, and takes it on a pause, the focus or a click", async () => {
    // Long enough to be held; a short note follows at once (the other cases here).
    const tail = '\n' + 'строка длинной заметки\n'.repeat(Math.ceil(HOLD_MIN_CHARS / 20));
    const [a, b] = await seed('Заметка' + tail, 'Другая');
    await mount();
    await waitFor(() => $$('.list li.item').length === 2, 'list');
    const ta = () => $<HTMLTextAreaElement>('textarea.input')!;
    const firstTitle = () => $$('.list li.item .item-title')[0]?.textContent;
    let n = 0;
    // A save of the open note made in a widget; resolves once the panel's list row shows it.
    const widgetSave = async () => {
      const body = `Правка ${++n}` + tail;
      await store.save({ ...withBody(a, body), updatedAt: Date.now() });
      host.dispatch('note-changed', a.id);
      await waitFor(() => firstTitle() === `Правка ${n}`, `row of change ${n}`);
      return body;
    };
    const away = vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    ta().blur();

    // The row follows every save; the editor keeps its text until no save has come for a while.
    await widgetSave();
    await sleep(HOLD_QUIET_MS / 2);
    const second = await widgetSave();
    expect(ta().value).toBe('Заметка' + tail);
    await waitFor(() => ta().value === second, 'text after the pause', HOLD_QUIET_MS + 1000);
    expect(ta().value).toBe(second);

    // Under saves that never pause, it still follows now and then.
    const started = Date.now();
    const seen = new Set<string>();
    while (Date.now() - started < HOLD_MOST_MS + 600) {
      await widgetSave();
      seen.add(ta().value);
      await sleep(HOLD_QUIET_MS / 3);
    }
    expect(seen.size).toBeGreaterThan(1);

    // The window's focus gives the editor the latest text at once, before any render.
    await sleep(HOLD_QUIET_MS + 200);
    const third = await widgetSave();
    expect(ta().value).not.toBe(third);
    away.mockReturnValue(true);
    window.dispatchEvent(new FocusEvent('focus'));
    expect(ta().value).toBe(third);

    // Focus on the editor itself does too, and what is typed then keeps the widget's change.
    away.mockReturnValue(false);
    ta().blur();
    const fourth = await widgetSave();
    expect(ta().value).toBe(third);
    ta().focus();
    expect(ta().value).toBe(fourth);
    await act(() => {
      ta().value = fourth + ' и из панели';
      ta().dispatchEvent(new Event('input', { bubbles: true }));
    });
    await waitFor(() => host.ops('event.emit', { event: 'note-changed' }).length > 0, 'panel save');
    expect((await store.get(a.id))!.body).toBe(fourth + ' и из панели');

    // Another note opened meanwhile and this one opened again: the editor shows the latest text.
    ta().blur();
    const fifth = await widgetSave();
    await click($$('.list li.item').find((li) => li.textContent?.includes('Другая'))!);
    await waitFor(() => ta().value === 'Другая', 'other note open');
    await click($$('.list li.item').find((li) => li.textContent?.includes('Правка'))!);
    // (Well before the pause would have given it the text anyway.)
    await waitFor(() => ta().value === fifth, 'latest text when opened again', HOLD_QUIET_MS / 4);

    // A short note is laid out in no time: it follows at once, in the background too.
    await click($$('.list li.item').find((li) => li.textContent?.includes('Другая'))!);
    await waitFor(() => ta().value === 'Другая', 'short note open');
    ta().blur();
    await store.save({ ...withBody(b, 'Другая, из виджета'), updatedAt: Date.now() });
    host.dispatch('note-changed', b.id);
    await waitFor(() => ta().value === 'Другая, из виджета', 'short note follows', HOLD_QUIET_MS / 4);
  }, 30_000);

  it('a pending save is written when the host asks the document to flush', async () => {
    const [a] = await seed('До');
    await mount();
    const ta = await waitFor(() => $<HTMLTextAreaElement>('textarea.input'), 'editor');
    await act(() => {
      ta.value = 'После';
      ta.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await act(() => (window as any).__listorikShell.flush());
    expect((await store.get(a.id))!.body).toBe('После');
  });
});
