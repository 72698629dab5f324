// @vitest-environment jsdom
// The preview's click and mouse-release handling over real rendered notes in a DOM.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderNoteHtml } from './markdown';
import { loadSanitiser } from './sanitise';
import type { Note } from './note';
import { copyTargetText, copyText, handlePreviewClick, handlePreviewMouseUp, selectionTextWithin, shownBodies } from './preview';
import type { PreviewContext } from './preview';
import { withBody } from './text';

// The views load the sanitiser before they show raw HTML; these renders do it the same way.
beforeAll(() => loadSanitiser());

function makeNote(body: string): Note {
  return withBody({ id: 'n1', title: '', body: '', tags: [], pinned: false, createdAt: 1, updatedAt: 1, deletedAt: null }, body);
}

interface Harness {
  container: HTMLElement;
  ctx: PreviewContext & { update: ReturnType<typeof vi.fn>; copied: ReturnType<typeof vi.fn> };
  click(el: Element): MouseEvent;
  mouseUp(el: Element): MouseEvent;
}

function mount(note: Note | null): Harness {
  const outside = document.createElement('p');
  outside.textContent = 'снаружи превью';
  document.body.appendChild(outside);
  const container = document.createElement('div');
  container.innerHTML = note ? renderNoteHtml(note.body) : '';
  document.body.appendChild(container);
  const ctx = { note: () => note, update: vi.fn(), copied: vi.fn() };
  container.addEventListener('click', (ev) => handlePreviewClick(ev, container, ctx));
  container.addEventListener('mouseup', (ev) => handlePreviewMouseUp(ev, container, ctx));
  const fire = (type: string) => (el: Element) => {
    const ev = new MouseEvent(type, { bubbles: true, cancelable: true });
    el.dispatchEvent(ev);
    return ev;
  };
  return { container, ctx, click: fire('click'), mouseUp: fire('mouseup') };
}

let writeText: ReturnType<typeof vi.fn>;
const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  writeText = vi.fn(async () => {});
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
});
afterEach(() => {
  document.body.innerHTML = '';
  document.getSelection()?.removeAllRanges();
  vi.restoreAllMocks();
  delete (document as any).execCommand;
});

describe('click on a task box', () => {
  it('prevents the default and passes the toggled note to update', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(99_000);
    const note = makeNote('```\n- [ ] код\n```\n- [ ] первое\n- [X] второе');
    const h = mount(note);
    const [first, second] = h.container.querySelectorAll('input[data-cb]');
    const ev = h.click(first);
    expect(ev.defaultPrevented).toBe(true);
    expect((first as HTMLInputElement).checked).toBe(false); // the box does not change by itself
    expect(h.ctx.update).toHaveBeenCalledTimes(1);
    const next: Note = h.ctx.update.mock.calls[0][0];
    expect(next.body).toBe('```\n- [ ] код\n```\n- [x] первое\n- [X] второе');
    expect(next.updatedAt).toBe(99_000);
    expect(next.id).toBe('n1');
    h.click(second);
    expect(h.ctx.update.mock.calls[1][0].body).toBe('```\n- [ ] код\n```\n- [ ] первое\n- [ ] второе');
    vi.useRealTimers();
  });

  it('a raw-HTML checkbox changes nothing and keeps its default', () => {
    const h = mount(makeNote('<input type="checkbox"> сам\n\n- [ ] настоящий'));
    const raw = h.container.querySelector('input:not([data-cb])')!;
    const ev = h.click(raw);
    expect(ev.defaultPrevented).toBe(false);
    expect(h.ctx.update).not.toHaveBeenCalled();
  });

  it('clicking the text of a task item does nothing', async () => {
    const h = mount(makeNote('- [ ] просто текст'));
    const ev = h.click(h.container.querySelector('li')!);
    await settle();
    expect(ev.defaultPrevented).toBe(false);
    expect(h.ctx.update).not.toHaveBeenCalled();
    expect(writeText).not.toHaveBeenCalled();
  });

  it('does nothing while the view shows no note', () => {
    const h = mount(null);
    h.container.innerHTML = renderNoteHtml('- [ ] a');
    const ev = h.click(h.container.querySelector('input')!);
    expect(ev.defaultPrevented).toBe(false);
    expect(h.ctx.update).not.toHaveBeenCalled();
  });
});

describe('click on a field, code block or link', () => {
  it.each([
    ['inline field, without backticks', 'возьми `  ключ-42 ` тут', 'code', 'ключ-42'],
    ['code block whole, without the final LF and first indentation', '```\n  строка 1\nстрока 2\n```', 'pre code', 'строка 1\nстрока 2'],
    ['code inside a link copies the code', '[`код` и текст](http://example.org)', 'a code', 'код'],
    ['link with Cyrillic copies the encoded address', '[ссылка](https://пример.рф/я)', 'a',
      'https://%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D1%80%D1%84/%D1%8F'],
    ['element inside a link', '[**жирно**](http://x.org/p)', 'a strong', 'http://x.org/p'],
  ])('%s', async (_, body, selector, copied) => {
    const h = mount(makeNote(body));
    const ev = h.click(h.container.querySelector(selector)!);
    expect(ev.defaultPrevented).toBe(true);
    await settle();
    expect(writeText).toHaveBeenCalledWith(copied);
    expect(h.ctx.copied).toHaveBeenCalledTimes(1);
    expect(h.ctx.update).not.toHaveBeenCalled();
  });

  it('an empty field copies nothing and does not fall through to the link, which is not followed either', async () => {
    const h = mount(makeNote('x'));
    h.container.innerHTML = '<a href="#frag"><code>  </code></a>';
    const ev = h.click(h.container.querySelector('code')!);
    await settle();
    expect(ev.defaultPrevented).toBe(true);
    expect(writeText).not.toHaveBeenCalled();
  });

  it.each([
    ['an SVG link with only xlink:href', '<svg><a xlink:href="/index.html?sticky=x"><text id="t">t</text></a></svg>'],
    ['an image-map area', '<img usemap="#m" src="data:image/png;base64,AA"><map name="m"><area id="t" href="/index.html?sticky=x"></map>'],
    ['a link with no address to copy', '<a href=""><b id="t">t</b></a>'],
    ['a submit button', '<button id="t" type="submit">go</button>'],
    ['an image input', '<input id="t" type="image" src="data:image/png;base64,AA">'],
  ])('%s does not navigate and copies nothing', async (_, html) => {
    const h = mount(makeNote('x'));
    h.container.innerHTML = html;
    const ev = h.click(h.container.querySelector('#t')!);
    await settle();
    expect(ev.defaultPrevented).toBe(true);
    expect(writeText).not.toHaveBeenCalled();
    expect(h.ctx.update).not.toHaveBeenCalled();
  });

  it('while a newer rendering is on its way, a box click applies only if nothing but box states changed', () => {
    const cases: Array<[string, string, string | null]> = [
      // [text the shown boxes belong to, current text, expected new text or null for no update]
      ['- [ ] a\n- [ ] b', '- [x] a\n- [ ] b', '- [x] a\n- [x] b'],
      ['- [ ] a\n- [ ] b', '- [ ] new\n- [ ] a\n- [ ] b', null],
    ];
    for (const [shown, current, expected] of cases) {
      const h = mount(makeNote(current));
      h.container.innerHTML = renderNoteHtml(shown);
      h.container.setAttribute('aria-busy', 'true');
      shownBodies.set(h.container, shown);
      const ev = h.click(h.container.querySelectorAll('[data-cb]')[1]);
      expect(ev.defaultPrevented).toBe(true);
      if (expected === null) expect(h.ctx.update).not.toHaveBeenCalled();
      else expect(h.ctx.update.mock.calls[0][0].body).toBe(expected);
      document.body.innerHTML = '';
    }
  });

  it('gives no feedback when the copy fails', async () => {
    writeText.mockRejectedValue(new Error('нет'));
    (document as any).execCommand = vi.fn(() => false);
    const h = mount(makeNote('`a`'));
    h.click(h.container.querySelector('code')!);
    await settle();
    expect(h.ctx.copied).not.toHaveBeenCalled();
  });
});

describe('copyTargetText', () => {
  it.each([
    ['<a href="">x</a>', 'a', null],
    ['<a name="n">x</a>', 'a', null],
    ['<p>x</p>', 'p', null],
    ['<code>\n x \n</code>', 'code', 'x'],
  ])('%s', (html, selector, expected) => {
    const div = document.createElement('div');
    div.innerHTML = html;
    expect(copyTargetText(div.querySelector(selector))).toBe(expected);
  });
});

describe('copyText', () => {
  it('uses the Clipboard API when it works', async () => {
    (document as any).execCommand = vi.fn(() => true);
    await expect(copyText('текст')).resolves.toBe(true);
    expect(writeText).toHaveBeenCalledWith('текст');
    expect((document as any).execCommand).not.toHaveBeenCalled();
  });

  it.each([
    ['refused', () => Object.defineProperty(navigator, 'clipboard', { value: { writeText: vi.fn(async () => { throw new DOMException('нет', 'NotAllowedError'); }) }, configurable: true })],
    ['missing', () => Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true })],
  ])('falls back to a hidden read-only text area and the copy command when the API is %s', async (_, setup) => {
    setup();
    let seen: Record<string, unknown> | null = null;
    (document as any).execCommand = vi.fn((cmd: string) => {
      const area = document.querySelector('textarea')!;
      seen = {
        cmd,
        value: area.value,
        readonly: area.hasAttribute('readonly'),
        position: area.style.position,
        opacity: area.style.opacity,
        selected: [area.selectionStart, area.selectionEnd],
        inBody: area.parentElement === document.body,
      };
      return true;
    });
    await expect(copyText('две\nстроки')).resolves.toBe(true);
    expect(seen).toEqual({
      cmd: 'copy', value: 'две\nстроки', readonly: true, position: 'fixed', opacity: '0', selected: [0, 10], inBody: true,
    });
    expect(document.querySelector('textarea')).toBeNull();
  });

  it.each([
    ['the command answers false', () => false],
    ['the command throws', () => { throw new Error('boom'); }],
  ])('completes with false, never failing, when %s', async (_, command) => {
    writeText.mockRejectedValue(new Error('нет'));
    (document as any).execCommand = vi.fn(command);
    await expect(copyText('x')).resolves.toBe(false);
    expect(document.querySelector('textarea')).toBeNull();
  });

  it('completes with false where there is no copy command at all', async () => {
    writeText.mockRejectedValue(new Error('нет'));
    await expect(copyText('x')).resolves.toBe(false);
  });
});

describe('selection', () => {
  function select(anchor: Node, anchorOffset: number, focus: Node, focusOffset: number) {
    document.getSelection()!.setBaseAndExtent(anchor, anchorOffset, focus, focusOffset);
  }

  it('is the trimmed text of a selection begun inside, even when dragged beyond', () => {
    const h = mount(makeNote('первые слова абзаца'));
    const text = h.container.querySelector('p')!.firstChild!;
    select(text, 0, text, 13);
    expect(selectionTextWithin(h.container)).toBe('первые слова');
    const outside = document.body.querySelector('p')!.firstChild!; // the paragraph before the preview
    select(text, 7, outside, 3);
    expect(selectionTextWithin(h.container)).not.toBeNull();
  });

  it('is none when begun outside, collapsed, or whitespace only', () => {
    const h = mount(makeNote('слова   внутри'));
    const inside = h.container.querySelector('p')!.firstChild!;
    const outside = document.body.querySelector('p')!.firstChild!;
    select(outside, 0, inside, 5);
    expect(selectionTextWithin(h.container)).toBeNull();
    select(inside, 2, inside, 2);
    expect(selectionTextWithin(h.container)).toBeNull();
    select(inside, 5, inside, 8);
    expect(selectionTextWithin(h.container)).toBeNull();
    document.getSelection()!.removeAllRanges();
    expect(selectionTextWithin(h.container)).toBeNull();
  });

  it('mouse release copies the selection and gives feedback; the following click does nothing', async () => {
    const h = mount(makeNote('- [ ] дело с длинным текстом'));
    const li = h.container.querySelector('li')!;
    const text = li.lastChild!;
    select(text, 1, text, 10);
    h.mouseUp(li);
    await settle();
    expect(writeText).toHaveBeenCalledWith('дело с дл');
    expect(h.ctx.copied).toHaveBeenCalledTimes(1);
    const ev = h.click(li.querySelector('input')!);
    expect(ev.defaultPrevented).toBe(false);
    expect(h.ctx.update).not.toHaveBeenCalled();
  });

  it('the fallback copy gives the user back the selection it copied', async () => {
    writeText.mockRejectedValue(new Error('нет'));
    // as in a browser, selecting the text area moved the document's selection into it
    (document as any).execCommand = vi.fn(() => {
      document.getSelection()!.selectAllChildren(document.querySelector('textarea')!);
      return true;
    });
    const h = mount(makeNote('выделенные слова'));
    const text = h.container.querySelector('p')!.firstChild!;
    select(text, 0, text, 10);
    h.mouseUp(h.container);
    await settle();
    expect(h.ctx.copied).toHaveBeenCalledTimes(1);
    expect(document.getSelection()!.toString()).toBe('выделенные');
  });

  it('mouse release with a selection begun outside copies nothing', async () => {
    const h = mount(makeNote('внутри'));
    select(document.body.querySelector('p')!.firstChild!, 0, h.container.querySelector('p')!.firstChild!, 3);
    h.mouseUp(h.container);
    await settle();
    expect(writeText).not.toHaveBeenCalled();
    expect(h.ctx.copied).not.toHaveBeenCalled();
  });
});
