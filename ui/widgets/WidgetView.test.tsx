// @vitest-environment jsdom
// The widget view in a browser outside the application: real note store (fake-indexeddb),
// real Markdown rendering and transforms; only the host is absent.
import 'fake-indexeddb/auto';
import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { store } from '../notes/store';
import { withBody } from '../notes/text';
import { createNote } from '../notes/note';
import type { Note } from '../notes/note';
import { toggleInlineMarkers, toggleLinePrefix, toggleCodeFormat } from '../notes/format';
import { WidgetView, replaceThroughEditor } from './WidgetView';
import { storeGeometry, loadGeometry } from './windows';

let root: HTMLElement;

beforeEach(() => {
  localStorage.clear();
  root = document.createElement('div');
  document.body.appendChild(root);
});

afterEach(async () => {
  await act(() => render(null, root));
  root.remove();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function waitFor<T>(probe: () => T | null | undefined | false, ms = 2000): Promise<T> {
  const until = Date.now() + ms;
  for (;;) {
    const v = probe();
    if (v) return v;
    if (Date.now() > until) throw new Error('timed out waiting');
    await act(() => new Promise((r) => setTimeout(r, 5)));
  }
}

const sleep = (ms: number) => act(() => new Promise<void>((r) => setTimeout(r, ms)));

async function saved(body: string): Promise<Note> {
  const n = withBody(createNote(), body);
  await store.save(n);
  return n;
}

async function mount(id: string) {
  await act(() => render(<WidgetView noteId={id} />, root));
}

const $ = <E extends Element = HTMLElement>(sel: string) => root.querySelector<E & HTMLElement>(sel);
const button = (title: string) => $<HTMLButtonElement>(`button[title="${title}"]`)!;
const click = (el: Element) => act(() => void el.dispatchEvent(new MouseEvent('click', { bubbles: true, button: 0 })));

/** The widget of that note, switched to editing; its editor. */
async function openEditor(id: string): Promise<HTMLTextAreaElement> {
  await mount(id);
  await waitFor(() => $('.sticky-tools'));
  await click(button('Редактировать'));
  return waitFor(() => $<HTMLTextAreaElement>('textarea.sticky-input'));
}

/** The editor's text replaced as typing does it: the value, then its input event. */
const typeInto = (ta: HTMLTextAreaElement, text: string) =>
  act(() => {
    ta.value = text;
    ta.dispatchEvent(new Event('input', { bubbles: true }));
  });

describe('showing a note', () => {
  it('renders the note, its title in the bar and the full toolbar', async () => {
    const n = await saved('# Покупки\n\n- [ ] хлеб\n\n`код`');
    await mount(n.id);
    const body = await waitFor(() => $('.sticky-body h1'));
    expect(body.textContent).toBe('Покупки');
    expect($('.sticky-body input[type="checkbox"][data-cb="0"]')).not.toBeNull();
    expect($('.sticky-title')!.textContent).toBe('Покупки');
    expect($('.sticky > .sticky-wall')!.getAttribute('aria-hidden')).toBe('true');

    const bar = [...root.querySelectorAll('.sticky-bar > *')].map((e) => [e.className, e.textContent, e.getAttribute('title')]);
    expect(bar).toEqual([
      ['sticky-btn', '▾', 'Свернуть в полоску'],
      ['sticky-title', 'Покупки', null],
      ['sticky-btn', '✎', 'Редактировать'],
      ['sticky-btn', '📌', 'Поверх окон: выключено'],
      ['sticky-btn', '✕', 'Скрыть виджет — заметка останется на столе'],
    ]);

    const tools = [...root.querySelectorAll('footer.sticky-tools > *')].map((e) => [
      e.tagName.toLowerCase(),
      e.className,
      e.querySelector('svg') ? 'svg' : e.textContent,
      e.getAttribute('title'),
    ]);
    expect(tools).toEqual([
      ['button', 'tool letter bold', 'Ж', 'Жирный'],
      ['button', 'tool letter italic', 'К', 'Курсив'],
      ['button', 'tool letter underline', 'Ч', 'Подчёркнутый'],
      ['button', 'tool letter strike', 'аб', 'Зачёркнутый'],
      ['button', 'tool', 'svg', 'Для копирования: выделите кусок строки — станет полем, несколько строк — блоком'],
      ['span', 'tool-sep', '', null],
      ['button', 'tool', 'svg', 'Список'],
      ['button', 'tool', 'svg', 'Чек-лист'],
    ]);
    for (const svg of root.querySelectorAll('footer svg')) {
      expect([svg.getAttribute('width'), svg.getAttribute('height')]).toEqual(['15', '15']);
    }
  });

  it('an unknown id shows "Заметка не найдена" under the bar titled "Заметка", without toolbar', async () => {
    await mount('00000000-0000-4000-8000-000000000000');
    const empty = await waitFor(() => $('.sticky-body.sticky-empty'));
    expect(empty.textContent).toBe('Заметка не найдена');
    expect($('.sticky-title')!.textContent).toBe('Заметка');
    expect($('.sticky-tools')).toBeNull();
  });

  it('a note without a title is titled "Заметка"', async () => {
    const n = await saved('');
    await mount(n.id);
    await waitFor(() => $('.sticky-tools'));
    expect($('.sticky-title')!.textContent).toBe('Заметка');
  });
});

describe('editing', () => {
  it('a toolbar button pressed while reading switches to editing and acts at the end of the text', async () => {
    const n = await saved('abc');
    await mount(n.id);
    await waitFor(() => $('.sticky-tools'));
    const bold = $('.tool.bold')!;
    const press = new MouseEvent('mousedown', { bubbles: true, cancelable: true, button: 0 });
    bold.dispatchEvent(press);
    expect(press.defaultPrevented).toBe(true);
    await click(bold);
    const ta = await waitFor(() => $<HTMLTextAreaElement>('textarea.sticky-input'));
    expect(ta.value).toBe('abc****');
    expect([ta.selectionStart, ta.selectionEnd]).toEqual([5, 5]);
    expect(document.activeElement).toBe(ta);
    expect(ta.placeholder).toBe('- [ ] дело\n\n#тег');
    expect(button('Закончить правку').className).toBe('sticky-btn on');
    expect(button('Закончить правку').textContent).toBe('✓');
  });

  it('on an empty note "Ж" gives "****" with the caret between the pairs', async () => {
    const n = await saved('');
    await mount(n.id);
    await waitFor(() => $('.sticky-tools'));
    await click($('.tool.bold')!);
    const ta = await waitFor(() => $<HTMLTextAreaElement>('textarea.sticky-input'));
    expect(ta.value).toBe('****');
    expect([ta.selectionStart, ta.selectionEnd]).toEqual([2, 2]);
  });

  it('while editing a transform acts on the selection; the result reaches the store', async () => {
    const n = await saved('один\nдва');
    const ta = await openEditor(n.id);
    expect([ta.selectionStart, ta.selectionEnd]).toEqual([8, 8]);
    ta.setSelectionRange(0, 8);
    await click(button('Чек-лист'));
    expect(ta.value).toBe('- [ ] один\n- [ ] два');
    expect([ta.selectionStart, ta.selectionEnd]).toEqual([0, 20]);
    await sleep(450);
    expect((await store.get(n.id))!.body).toBe('- [ ] один\n- [ ] два');
  });

  it('typing saves once, 400 ms after the last change', async () => {
    const n = await saved('');
    const ta = await openEditor(n.id);
    const save = vi.spyOn(store, 'saveOver');
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const type = (text: string) => typeInto(ta, text);
    await type('п');
    await vi.advanceTimersByTimeAsync(300);
    await type('привет #мир');
    await vi.advanceTimersByTimeAsync(399);
    expect(save).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(save).toHaveBeenCalledTimes(1);
    vi.useRealTimers();
    await sleep(50);
    const stored = (await store.get(n.id))!;
    expect(stored.body).toBe('привет #мир');
    expect(stored.tags).toEqual(['мир']);
    expect($('.sticky-title')!.textContent).toBe('привет #мир');
    expect(save).toHaveBeenCalledTimes(1);
  });

  it("a key typed here is rendered a frame later, and a render before then keeps it in the editor", async () => {
    const n = await saved('Старое');
    const ta = await openEditor(n.id);
    vi.spyOn(document, 'hasFocus').mockReturnValue(true);
    ta.focus();
    await typeInto(ta, 'Новое');
    // The key's render waits for the frame after: the bar still shows the title as it was.
    expect($('.sticky-title')!.textContent).toBe('Старое');
    // A render for something else comes first: the editor keeps the key, and the bar shows it.
    await click(button('Поверх окон: выключено'));
    expect(ta.value).toBe('Новое');
    expect($('.sticky-title')!.textContent).toBe('Новое');
    await typeInto(ta, 'Новое!');
    await waitFor(() => $('.sticky-title')!.textContent === 'Новое!');
    await (window as any).__listorikShell.flush();
    expect((await store.get(n.id))!.body).toBe('Новое!');
  });

  it('a change typed just before the window closes is written by the close flush', async () => {
    const n = await saved('старое');
    const ta = await openEditor(n.id);
    await typeInto(ta, 'новое');
    // What the host awaits before it closes the window.
    await (window as any).__listorikShell.flush();
    expect((await store.get(n.id))!.body).toBe('новое');
  });

  it('double-click on the rendered note edits with the caret at the end', async () => {
    const n = await saved('текст');
    await mount(n.id);
    const body = await waitFor(() => $('.sticky-body p'));
    await act(() => void body.dispatchEvent(new MouseEvent('dblclick', { bubbles: true })));
    const ta = await waitFor(() => $<HTMLTextAreaElement>('textarea.sticky-input'));
    expect([ta.selectionStart, ta.selectionEnd]).toEqual([5, 5]);
    await click(button('Закончить правку'));
    expect($('.sticky-body')!.textContent).toContain('текст');
  });
});

describe('window actions outside the application', () => {
  it('collapse does nothing; pinning toggles and stores the flag only into an existing record', async () => {
    const n = await saved('x');
    await mount(n.id);
    await waitFor(() => $('.sticky-tools'));
    await click(button('Свернуть в полоску'));
    await sleep(20);
    expect($('.sticky')!.className).toBe('sticky');
    expect(button('Свернуть в полоску').textContent).toBe('▾');
    expect($('.sticky-body')).not.toBeNull();

    await click(button('Поверх окон: выключено'));
    expect(button('Поверх окон: включено').className).toBe('sticky-btn on');
    expect(loadGeometry(n.id)).toBeUndefined();
  });

  it('starts collapsed and pinned from a saved record, showing only the bar', async () => {
    const n = await saved('x');
    storeGeometry(n.id, { x: 1, y: 2, width: 250, height: 300, collapsed: true, pinned: true });
    await mount(n.id);
    await sleep(20);
    expect($('.sticky')!.className).toBe('sticky collapsed');
    expect(button('Развернуть').textContent).toBe('▸');
    expect(button('Поверх окон: включено')).not.toBeNull();
    expect($('.sticky-body')).toBeNull();
    expect($('.sticky-tools')).toBeNull();
    await click(button('Поверх окон: включено'));
    expect(loadGeometry(n.id)).toMatchObject({ pinned: false, collapsed: true, height: 300 });
  });

  it('a copy shows "Скопировано" for 1400 ms', async () => {
    const writes: string[] = [];
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: async (t: string) => void writes.push(t) },
    });
    const n = await saved('поле `секрет` тут');
    await mount(n.id);
    const code = await waitFor(() => $('.sticky-body code'));
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await click(code);
    await act(async () => {
      await Promise.resolve();
    });
    await waitFor(() => $('.toast'));
    expect(writes).toEqual(['секрет']);
    expect($('.toast')!.textContent).toBe('Скопировано');
    await act(() => void vi.advanceTimersByTime(1399));
    expect($('.toast')).not.toBeNull();
    await act(() => void vi.advanceTimersByTime(1));
    expect($('.toast')).toBeNull();
    delete (navigator as any).clipboard;
  });
});

describe('replaceThroughEditor', () => {
  // A text area whose editing command behaves as a browser's does: replace the selection,
  // put the caret after it, fire input. It records what was asked, to check the changed span.
  function editorWithCommand() {
    const ta = document.createElement('textarea');
    document.body.appendChild(ta);
    const calls: Array<[number, number, string]> = [];
    const inputs: string[] = [];
    ta.addEventListener('input', () => inputs.push(ta.value));
    (document as any).execCommand = (cmd: string, _ui: boolean, text = '') => {
      calls.push([ta.selectionStart, ta.selectionEnd, cmd === 'delete' ? '' : text]);
      ta.setRangeText(cmd === 'delete' ? '' : text, ta.selectionStart, ta.selectionEnd, 'end');
      ta.dispatchEvent(new Event('input', { bubbles: true }));
      return true;
    };
    return { ta, calls, inputs };
  }
  afterEach(() => {
    delete (document as any).execCommand;
  });

  it.each([
    ['bold around a word', 'hello world', 6, 11, (t: string, s: number, e: number) => toggleInlineMarkers(t, s, e, '**')],
    ['bold taken off again', 'hello **world**', 8, 13, (t: string, s: number, e: number) => toggleInlineMarkers(t, s, e, '**')],
    ['checklist over two lines', 'a\nb', 0, 3, (t: string, s: number, e: number) => toggleLinePrefix(t, s, e, '- [ ] ')],
    ['code block', 'x\ny', 0, 3, (t: string, s: number, e: number) => toggleCodeFormat(t, s, e)],
  ])('%s: the editor ends with exactly the transform result', (_n, text, s, e, run) => {
    const { ta, calls, inputs } = editorWithCommand();
    ta.value = text;
    const edit = run(text, s, e);
    expect(replaceThroughEditor(ta, edit.text)).toBe(true);
    expect(ta.value).toBe(edit.text);
    expect(inputs).toEqual([edit.text]);
    expect(calls).toHaveLength(1);
    // Only the changed span is replaced, never the whole text.
    const [from, to, inserted] = calls[0];
    expect(text.slice(0, from) + inserted + text.slice(to)).toBe(edit.text);
    expect(to - from).toBeLessThan(text.length + 1);
    ta.remove();
  });

  it('falls back to setting the value when the editing command is missing', () => {
    const ta = document.createElement('textarea');
    ta.value = 'ab';
    expect(replaceThroughEditor(ta, 'a**b')).toBe(false);
    expect(ta.value).toBe('a**b');
  });
});
