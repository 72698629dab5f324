// @vitest-environment jsdom
// What a note's raw HTML may not do once rendered: load from elsewhere, dress up as the window,
// leave its box or navigate; and the limits past which a body is shown as plain text.
import { beforeAll, describe, expect, it } from 'vitest';
import {
  CHUNK_SIZE,
  MARKDOWN_MAX_LENGTH,
  plainNote,
  plainTextReason,
  renderNoteHtml,
  renderNoteParts,
  toggleTaskItem,
} from './markdown';
import { filterInlineStyle, isLocalImageSrc, loadSanitiser, sanitiseNoteHtml } from './sanitise';

// The views load the sanitiser before they show raw HTML; these renders do it the same way.
beforeAll(() => loadSanitiser());

function dom(body: string): HTMLElement {
  // A template's content is inert: nothing in it could load even where the DOM would.
  const t = document.createElement('template');
  t.innerHTML = renderNoteHtml(body);
  const div = document.createElement('div');
  div.append(t.content);
  return div;
}

/** Every attribute that still names the outside host, except the placeholder's own link. */
function outsideReferences(root: HTMLElement): string[] {
  const found: string[] = [];
  for (const el of root.querySelectorAll('*')) {
    for (const a of el.attributes) {
      if (!/remote\.invalid/i.test(a.value)) continue;
      if (el.localName === 'a' && a.name === 'href') continue;
      found.push(`${el.localName}[${a.name}]`);
    }
  }
  return found;
}

const R = 'http://remote.invalid';

describe('nothing is loaded from outside the origin', () => {
  it.each([
    ['Markdown image', `![логотип](${R}/md.png)`, 1],
    ['img', `<img src="${R}/img.png">`, 1],
    ['img with spaces and a tab in the scheme', `<img src=" ht\ttp://remote.invalid/t.png ">`, 1],
    ['img srcset', `<img srcset="${R}/a.png 1x">`, 1],
    ['protocol-relative img', `<img src="//remote.invalid/x.png">`, 1],
    ['backslash host', `<img src="/\\remote.invalid/x.png">`, 0],
    ['picture source', `<picture><source srcset="${R}/p.png"><img src="data:image/png;base64,AA"></picture>`, 0],
    ['video poster and source', `<video poster="${R}/p.png"><source src="${R}/v.mp4"></video>`, 0],
    ['input type=image', `<input type="IMAGE" src="${R}/i.png">`, 1],
    ['table background', `<table background="${R}/t.png"><tr><td>x</td></tr></table>`, 0],
    ['SVG image href', `<svg><image href="${R}/s.png"/></svg>`, 0],
    ['SVG image xlink:href', `<svg><image xlink:href="${R}/s.png"/></svg>`, 0],
    ['SVG feImage', `<svg><filter><feImage href="${R}/f.png"/></filter></svg>`, 0],
    ['SVG filter reference', `<svg><rect filter="url(${R}/f.svg#x)"/></svg>`, 0],
    ['CSS url()', `<div style="background-image: url(${R}/c.png); color: red">x</div>`, 0],
    ['CSS escaped url()', `<div style="background: u\\72l(${R}/e.png)">x</div>`, 0],
    ['object data', `<object data="${R}/o"></object>`, 0],
    ['audio src', `<audio src="${R}/a.mp3"></audio>`, 0],
    ['link ping', `<a href="https://example.org" ping="${R}/p">x</a>`, 0],
    ['MathML href', `<math href="${R}/m"><mi>x</mi></math>`, 0],
  ])('%s', (_, body, placeholders) => {
    const root = dom(body);
    expect(outsideReferences(root)).toEqual([]);
    expect(root.querySelectorAll('.remote-image')).toHaveLength(placeholders);
    expect(root.innerHTML).not.toMatch(/url\(\s*['"]?http/i);
  });

  it('the placeholder shows the description and the address, a web address as a link', () => {
    const root = dom(`![логотип](${R}/md.png) <img src="${R}/b.png" alt="второй">`);
    const holders = [...root.querySelectorAll('.remote-image')];
    expect(holders.map((h) => h.textContent)).toEqual([
      `Изображение «логотип»: ${R}/md.png`,
      `Изображение «второй»: ${R}/b.png`,
    ]);
    expect(holders.map((h) => h.querySelector('a')?.getAttribute('href'))).toEqual([`${R}/md.png`, `${R}/b.png`]);
  });

  it('data: images and images of the origin stay', () => {
    const root = dom('![a](data:image/png;base64,AA) <img src="data:image/gif;base64,R0" alt=""> ![b](pic.png) ![c](/a/b.png?x=1#y)');
    expect([...root.querySelectorAll('img')].map((i) => i.getAttribute('src'))).toEqual([
      'data:image/png;base64,AA', 'data:image/gif;base64,R0', 'pic.png', '/a/b.png?x=1#y',
    ]);
    expect(root.querySelector('.remote-image')).toBeNull();
  });

  it.each([
    ['data:image/png;base64,AA', true], ['pic.png', true], ['./a:b.png', true], ['/x/y.png', true], ['?q=1', true],
    ['http://h/x.png', false], ['HTTPS://h/x', false], ['//h/x', false], ['/\\h/x', false], ['\\\\h\\x', false],
    ['data:text/html,x', false], ['javascript:x', false], ['', false], [' \t//h/x', false], ['blob:x', false],
  ])('isLocalImageSrc(%j) is %s', (src, local) => {
    expect(isLocalImageSrc(src)).toBe(local);
  });
});

describe('nothing styles the window or leaves the note', () => {
  it('style elements, classes, ids and lifting attributes are taken out', () => {
    const root = dom(
      '<style>body * { display: none }</style><svg><style>*{}</style></svg>' +
        '<div class="modal glass" id="root" name="n" popover accesskey="q" autofocus>a</div>' +
        '<button popovertarget="root" commandfor="root" command="show-modal" form="f" formaction="/x">b</button>' +
        '<dialog open>c</dialog><template><p>d</p></template><label for="search">e</label>' +
        '\n\n```js\nx\n```',
    );
    expect(root.querySelector('style, dialog, template')).toBeNull();
    const attrs = [...root.querySelectorAll('*')].flatMap((el) => [...el.attributes].map((a) => a.name));
    for (const name of ['id', 'name', 'popover', 'accesskey', 'autofocus', 'popovertarget', 'commandfor', 'command', 'form', 'formaction', 'for']) {
      expect(attrs).not.toContain(name);
    }
    expect([...root.querySelectorAll('[class]')].map((e) => e.getAttribute('class'))).toEqual(['language-js']);
    expect(root.textContent).toContain('c');
  });

  it('image maps, areas and forms are gone; links stay', () => {
    const root = dom('<img usemap="#m" src="data:image/png;base64,AA"><map name="m"><area href="/index.html?sticky=x"></map><form><button>f</button></form><a href="https://example.org">ok</a>');
    expect(root.querySelector('map, area, form, [usemap]')).toBeNull();
    expect(root.querySelector('a')!.getAttribute('href')).toBe('https://example.org');
  });

  it.each([
    ['position: fixed; inset: 0; z-index: 9; color: red', 'color: red'],
    ['position: absolute; top: -100px; left: -100px', ''],
    ['position: sticky; top: 0', ''],
    ['transform: translate(-500px); translate: 10px; scale: 3; rotate: 5deg', ''],
    ['margin: -40px 8px 0 0', 'margin-right: 8px; margin-bottom: 0px; margin-left: 0px'],
    ['margin-left: calc(10px - 900px)', ''],
    ['background: red url(http://remote.invalid/x.png); font-weight: bold', 'background-color: red; font-weight: bold'],
    ['filter: blur(40px); backdrop-filter: blur(9px); mask-image: linear-gradient(red, blue)', ''],
    ['display: contents', ''],
    ['color: red; text-decoration: underline; text-align: center', 'color: red; text-decoration: underline; text-align: center'],
  ])('inline style %j keeps only %j', (style, kept) => {
    const el = document.createElement('div');
    el.setAttribute('style', style);
    // The browser's parser may spell a kept value differently; compare the parsed result.
    const expected = document.createElement('div');
    expected.setAttribute('style', kept);
    const got = document.createElement('div');
    got.setAttribute('style', filterInlineStyle(el.style));
    expect(got.style.cssText).toBe(expected.style.cssText);
  });

  it('a box claimed by raw HTML loses its number; our own keep theirs across pieces', () => {
    const html = sanitiseNoteHtml('<input type="checkbox" data-cb="0" data-cb-owner="abc"><input type="checkbox" data-cb="1">', 'abc');
    expect(html).toBe('<input type="checkbox" data-cb="0"><input type="checkbox">');
  });
});

describe('limits: shapes shown as plain text without parsing', () => {
  const nested = (n: number) => Array.from({ length: n }, (_, i) => '  '.repeat(i) + '- пункт').join('\n');
  it.each([
    ['"- " × 20000 and a letter', '- '.repeat(20000) + 'x', 'nested too deep'],
    ['"- " × 2000', '- '.repeat(2000), 'nested too deep'],
    ['a 600-line nested list', nested(600), 'nested too deep'],
    ['">" × 20000', '>'.repeat(20000) + ' x', 'nested too deep'],
    ['"> " × 5000', '> '.repeat(5000) + 'x', 'nested too deep'],
    ['"1. " × 20000', '1. '.repeat(20000) + 'x', 'nested too deep'],
    ['mixed containers', '> - 1) * + '.repeat(8) + 'x', 'nested too deep'],
    ['"<b>" × 50000', '<b>'.repeat(50000), 'raw HTML nested too deep'],
    ['"<div>" × 200', '<div>'.repeat(200), 'raw HTML nested too deep'],
    ['past 1 MiB', 'а'.repeat(MARKDOWN_MAX_LENGTH + 1), 'too long'],
  ])('%s', (_, body, reason) => {
    expect(plainTextReason(body)).toBe(reason);
    const html = renderNoteHtml(body);
    expect(html.startsWith('<pre>') || html.startsWith('<div class="note-chunk"><pre>')).toBe(true);
    const div = document.createElement('div');
    div.innerHTML = html;
    expect(div.textContent).toBe(body);
    expect(toggleTaskItem(body + '\n\n- [ ] x', 0)).toBe(body + '\n\n- [ ] x');
  });

  it.each([
    ['ordinary nesting', nested(12) + '\n> > > - [ ] x'],
    ['balanced tags', '<u>x</u>'.repeat(5000) + '<br><img src="data:image/png;base64,AA">'.repeat(300)],
    ['an indented code block', '```\n' + ' '.repeat(300) + 'x\n```'],
    ['thematic breaks', '* * *\n\n- - -'],
  ])('%s is rendered', (_, body) => {
    expect(plainTextReason(body)).toBeNull();
  });

  it('plain text comes in pieces cut at line ends that add up to the body', () => {
    const body = ('строка\n'.repeat(10_000) + '😀'.repeat(40_000)).slice(0, -1);
    const note = plainNote(body);
    expect(note.chunks.length).toBeGreaterThan(2);
    const text = note.chunks.map((c) => {
      const d = document.createElement('div');
      d.innerHTML = c;
      return d.textContent;
    });
    expect(text.join('')).toBe(body);
    expect(text.slice(0, -1).every((t) => t.length <= CHUNK_SIZE)).toBe(true);
    expect(text.every((t) => !/^[\udc00-\udfff]/.test(t))).toBe(true);
  });

  it('a long note comes in pieces of whole blocks with one numbering of its boxes', () => {
    const blocks = Array.from({ length: 400 }, (_, k) => `- [ ] дело ${k}\n\n${'Текст абзаца с **жирным**. '.repeat(12)}`);
    const body = blocks.join('\n\n');
    const note = renderNoteParts(body);
    expect(note.plain).toBe(false);
    expect(note.chunks.length).toBeGreaterThan(3);
    const div = document.createElement('div');
    div.innerHTML = renderNoteHtml(body);
    expect(div.querySelectorAll(':scope > .note-chunk')).toHaveLength(note.chunks.length);
    expect([...div.querySelectorAll('input[data-cb]')].map((b) => b.getAttribute('data-cb'))).toEqual(blocks.map((_, i) => String(i)));
    expect(toggleTaskItem(body, 399)).toContain('- [x] дело 399');
  });
});
