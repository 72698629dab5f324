// @vitest-environment jsdom
// Rendering of note bodies (numbered task boxes, links, raw HTML made safe) and flipping a task
// item by the number its box carries.
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { renderNoteHtml, toggleTaskItem } from './markdown';
import { loadSanitiser } from './sanitise';

// The views load the sanitiser before they show raw HTML; these renders do it the same way.
beforeAll(() => loadSanitiser());

function dom(body: string): HTMLElement {
  const div = document.createElement('div');
  div.innerHTML = renderNoteHtml(body);
  return div;
}
const boxes = (root: HTMLElement) => [...root.querySelectorAll<HTMLInputElement>('input[type=checkbox]')];
const numbered = (root: HTMLElement) => [...root.querySelectorAll<HTMLInputElement>('input[data-cb]')];

describe('renderNoteHtml: task items', () => {
  it('renders boxes in a tight list directly in the li, numbered, clickable', () => {
    expect(renderNoteHtml('- [ ] один\n- [x] два')).toBe(
      '<ul>\n<li><input type="checkbox" data-cb="0"> один</li>\n' +
        '<li><input type="checkbox" data-cb="1" checked=""> два</li>\n</ul>\n',
    );
  });

  it('puts the box at the start of the first p in a loose list', () => {
    expect(renderNoteHtml('- [ ] a\n\n- [X] b')).toBe(
      '<ul>\n<li><p><input type="checkbox" data-cb="0"> a</p>\n</li>\n' +
        '<li><p><input type="checkbox" data-cb="1" checked=""> b</p>\n</li>\n</ul>\n',
    );
  });

  it('a fenced block with a checklist line shows no box; the real item is number 0', () => {
    const root = dom('```\n- [ ] код\n```\n- [ ] настоящий');
    expect(root.querySelector('pre code')!.textContent).toBe('- [ ] код\n');
    expect(numbered(root).map((b) => b.dataset.cb)).toEqual(['0']);
    expect(numbered(root)[0].parentElement!.textContent).toBe(' настоящий');
  });

  it.each([
    ['"- [ ]" alone is a plain item', '- [ ]\n- [ ] a', ['[ ]', ' a'], ['0']],
    ['no space after the marker', '- [ ]x\n- [x] a', ['[ ]x', ' a'], ['0']],
    ['NBSP after the marker is not a space', '- [ ]\u00a0a', ['[ ]\u00a0a'], []],
    ['a tab after the marker counts as spaces', '- [ ]\ta', [' a'], ['0']],
    ['a tab after the bullet', '-\t[x] a', [' a'], ['0']],
    ['bullet directly followed by "["', '-[ ] a', ['-[ ] a'], []],
    ['marker followed by spaces only', '- [x]   ', ['[x]'], []],
  ])('%s', (_, body, texts, numbers) => {
    const root = dom(body);
    const items = [...root.querySelectorAll('li')].map((li) => li.textContent);
    if (texts.length) expect(items.length ? items : [root.textContent!.trim()]).toEqual(texts);
    expect(numbered(root).map((b) => b.dataset.cb)).toEqual(numbers);
  });

  it('numbers "+", "*", numbered, quoted and nested items in document order, parent first', () => {
    const body = [
      '+ [ ] плюс',
      '',
      '* [X] звезда',
      '',
      '1. [ ] номер',
      '3) [x] скобка',
      '',
      '> - [ ] в цитате',
      '>   - [x] вложенный',
      '',
      '- [ ] родитель',
      '\t- [ ] ребёнок через таб',
      '\t\t- [x] внук',
    ].join('\n');
    const root = dom(body);
    expect(numbered(root).map((b) => [b.dataset.cb, b.checked, b.nextSibling!.textContent!.trim()])).toEqual([
      ['0', false, 'плюс'],
      ['1', true, 'звезда'],
      ['2', false, 'номер'],
      ['3', true, 'скобка'],
      ['4', false, 'в цитате'],
      ['5', true, 'вложенный'],
      ['6', false, 'родитель'],
      ['7', false, 'ребёнок через таб'],
      ['8', true, 'внук'],
    ]);
    expect(root.querySelector('ol[start="3"]')).not.toBeNull();
    expect(boxes(root).every((b) => !b.disabled)).toBe(true);
  });

  it('leaves a raw-HTML checkbox as written and unnumbered', () => {
    const root = dom('<input type="checkbox" checked> сам\n\n- [ ] настоящий');
    const all = boxes(root);
    expect(all).toHaveLength(2);
    expect(all[0].hasAttribute('data-cb')).toBe(false);
    expect(all[0].checked).toBe(true);
    expect(all[1].dataset.cb).toBe('0');
  });

  it('does not let raw HTML pass itself off as a numbered box', () => {
    const root = dom('<input type="checkbox" data-cb="0"> подделка\n\n- [ ] настоящий');
    expect(numbered(root).map((b) => b.nextSibling!.textContent)).toEqual([' настоящий']);
    expect(root.innerHTML).not.toContain('data-cb-owner');
  });
});

describe('renderNoteHtml: the rest of the dialect', () => {
  it.each([
    ['hard line breaks, CR and CR LF included', 'a\nb\r\nc\rd', '<p>a<br>b<br>c<br>d</p>\n'],
    ['strikethrough with one or two tildes', '~a~ ~~b~~', '<p><del>a</del> <del>b</del></p>\n'],
    ['code span escaped', '`<b>&`', '<p><code>&lt;b&gt;&amp;</code></p>\n'],
    ['fenced block with a language class', '```js\nx < 1\n```', '<pre><code class="language-js">x &lt; 1\n</code></pre>\n'],
    ['underline passes through', 'a <u>b</u> c', '<p>a <u>b</u> c</p>\n'],
    ['details and summary stay', '<details><summary>s</summary>d</details>', '<details><summary>s</summary>d</details>'],
    ['table with alignment', '| a | b |\n|:--|--:|\n| 1 | 2 |',
      '<table>\n<thead>\n<tr>\n<th align="left">a</th>\n<th align="right">b</th>\n</tr>\n</thead>\n' +
      '<tbody><tr>\n<td align="left">1</td>\n<td align="right">2</td>\n</tr>\n</tbody></table>\n'],
    ['image', '![alt](pic.png "t")', '<p><img src="pic.png" alt="alt" title="t"></p>\n'],
  ])('%s', (_, body, html) => {
    expect(renderNoteHtml(body)).toBe(html);
  });

  it.each([
    ['Cyrillic path and query are percent-encoded as UTF-8', '[к](https://пример.рф/путь?q=да)',
      'https://%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D1%80%D1%84/%D0%BF%D1%83%D1%82%D1%8C?q=%D0%B4%D0%B0'],
    ['reserved characters stay, spaces and quotes are encoded', "[x](<http://h/a b?c=d&e=f;g,h+i$j!k~l*m'n(o)p#q@r>)",
      "http://h/a%20b?c=d&e=f;g,h+i$j!k~l*m'n(o)p#q@r"],
    ['"%" stays as written', '[x](http://h/%D1%8F%zz)', 'http://h/%D1%8F%zz'],
    ['bare web address', 'см. www.example.org/путь', 'http://www.example.org/%D0%BF%D1%83%D1%82%D1%8C'],
    ['e-mail address', 'a@b.ru', 'mailto:a@b.ru'],
  ])('link: %s', (_, body, href) => {
    expect(dom(body).querySelector('a')!.getAttribute('href')).toBe(href);
  });

  it('a link whose address holds half a surrogate pair gives only its text', () => {
    const root = dom('[текст](http://x/\ud800) дальше');
    expect(root.querySelector('a')).toBeNull();
    expect(root.textContent!.trim()).toBe('текст дальше');
  });

  it('keeps link titles', () => {
    expect(dom('[a](http://x "заголовок")').querySelector('a')!.title).toBe('заголовок');
  });
});

describe('renderNoteHtml: raw HTML is made safe', () => {
  it.each([
    ['script element', '<script>window.hit = 1</script>после', 'script'],
    ['event handler attribute', '<img src="x" onerror="window.hit = 1">', '[onerror]'],
    ['javascript: link', '<a href="javascript:alert(1)">x</a>', 'a[href]'],
    ['javascript: Markdown link', '[x](javascript:alert(1))', 'a[href^="javascript"]'],
    ['iframe', '<iframe src="https://example.org"></iframe>', 'iframe'],
    ['object and embed', '<object data="x"></object><embed src="x">', 'object, embed'],
    ['form', '<form action="/go"><input type="checkbox"></form>', 'form'],
    ['svg with script', '<svg><script>1</script></svg>', 'script'],
    ['handler on a details element', '<details ontoggle="1">x</details>', '[ontoggle]'],
    ['mixed-case javascript: with spaces', '<a href=" JaVaScRiPt:alert(1)">x</a>', 'a[href]'],
    ['javascript: in SVG xlink:href', '<svg><a xlink:href="javascript:alert(1)"><text>x</text></a></svg>', 'a[href], [*|href]'],
    ['mutation-XSS shape', '<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>', '[onerror]'],
    ['scheme hidden by a character reference', '[x](javascript&#58;alert(1))', 'a[href^="javascript" i]'],
    ['scheme in mixed case', '[x](JaVaScRiPt:alert(1))', 'a[href^="javascript" i]'],
    ['image with a javascript: source', '![i](javascript:alert(1))', 'img[src^="javascript" i]'],
    ['meta refresh and base', '<meta http-equiv="refresh" content="0;url=javascript:alert(1)"><base href="javascript:/">', 'meta, base'],
  ])('%s does not survive', (_, body, selector) => {
    const root = dom(body);
    expect(root.querySelector(selector)).toBeNull();
    expect(root.innerHTML).not.toMatch(/javascript:|onerror|ontoggle/i);
  });

  it('addresses that are plainly safe keep their href', () => {
    const root = dom('[a](notes/a:b) [b](#top) [c](mailto:a@b.ru) [d](tel:+7) [e](/x?y=1)');
    expect([...root.querySelectorAll('a')].map((a) => a.getAttribute('href'))).toEqual([
      'notes/a:b', '#top', 'mailto:a@b.ru', 'tel:+7', '/x?y=1',
    ]);
  });

  it('inert markup stays as written', () => {
    const html = renderNoteHtml('<u>под</u> <b>ж</b> <span style="color:red">к</span><br><img src="data:image/png;base64,AA" alt="">');
    expect(html).toContain('<u>под</u>');
    expect(html).toContain('<b>ж</b>');
    expect(html).toContain('<span style="color: red">к</span>');
    expect(html).toContain('<br>');
    expect(html).toContain('<img src="data:image/png;base64,AA" alt="">');
  });
});

describe('toggleTaskItem', () => {
  it.each([
    ['ticks with a lower-case x', '- [ ] a', 0, '- [x] a'],
    ['unticks "[X]" to "[ ]"', '- [X] a', 0, '- [ ] a'],
    ['leaves the code block alone', '```\n- [ ] код\n```\n- [ ] да', 0, '```\n- [ ] код\n```\n- [x] да'],
    ['skips "- [ ]" alone', '- [ ]\n- [ ] a', 0, '- [ ]\n- [x] a'],
    ['skips an indented code block', '    - [ ] код\n\n- [ ] да', 0, '    - [ ] код\n\n- [x] да'],
    ['skips an HTML block', '<div>\n- [ ] html\n</div>\n\n- [ ] да', 0, '<div>\n- [ ] html\n</div>\n\n- [x] да'],
    ['keeps CR LF line ends', 'x\r\n- [ ] a\r\n- [ ] b\r\n', 1, 'x\r\n- [ ] a\r\n- [x] b\r\n'],
    ['keeps lone CR line ends', 'x\r- [ ] a\r- [x] b', 1, 'x\r- [ ] a\r- [ ] b'],
    ['number past the end: unchanged', '- [ ] a', 1, '- [ ] a'],
    ['negative number: unchanged', '- [ ] a', -1, '- [ ] a'],
    ['fraction: unchanged', '- [ ] a', 0.5, '- [ ] a'],
    ['no task items: unchanged', 'текст [ ] и [x]', 0, 'текст [ ] и [x]'],
  ])('%s', (_, body, n, expected) => {
    expect(toggleTaskItem(body, n)).toBe(expected);
  });

  // Every task item carries a unique label; toggling box N must change exactly the state
  // character of the marker right before the label that box N shows, and nothing else.
  const fixture = [
    'Заголовок #тег',
    '',
    '```',
    '- [ ] fake-fence',
    '```',
    '',
    '    - [ ] fake-indented',
    '',
    '<div>',
    '- [ ] fake-html',
    '</div>',
    '',
    '<input type="checkbox"> fake-raw',
    '',
    '- [ ]',
    '- [ ] L00',
    '- [x] L01 текст [ ] внутри',
    '  - [X] L02',
    '    * [ ] L03',
    '\t- [ ] L04',
    '',
    '+ [x] L05',
    '',
    '* [ ]   L06',
    '',
    '1. [ ] L07',
    '2. [X] L08',
    '',
    '7) [ ] L09',
    '',
    '> - [ ] L10',
    '>   - [x] L11',
    '> > - [ ] L12',
    '',
    '- [ ] L13',
    '',
    '  - [x] L14',
    '',
    '- абзац',
    '',
    '  > - [ ] L15',
    '',
    '> - [ ] L16',
    'ленивое продолжение',
    '> - [x] L17',
    '',
    '- [ ]\tL18',
    '- [x] L19\r',
    '- [ ] L20',
  ].join('\n');

  it('flips exactly the marker of the N-th rendered box for every N of a mixed fixture', () => {
    const root = dom(fixture);
    const shown = numbered(root).map((b) => /L\d\d/.exec(b.parentElement!.textContent!)![0]);
    expect(shown).toEqual(Array.from({ length: 21 }, (_, i) => `L${String(i).padStart(2, '0')}`));
    expect(boxes(root)).toHaveLength(22); // the raw one too

    for (let n = 0; n < shown.length; n++) {
      const next = toggleTaskItem(fixture, n);
      expect(next).toHaveLength(fixture.length);
      const changed = [...fixture].flatMap((ch, i) => (ch === next[i] ? [] : [i]));
      expect(changed).toHaveLength(1);
      const label = fixture.indexOf(shown[n]);
      expect(changed[0]).toBe(fixture.lastIndexOf('[', label) + 1);
      const after = numbered(dom(next)).map((b) => b.checked);
      const before = numbered(root).map((b) => b.checked);
      expect(after).toEqual(before.map((c, i) => (i === n ? !c : c)));
    }
  });

  it('toggling twice restores the body, "[X]" coming back as "[x]"', () => {
    for (let n = 0; n < 21; n++) {
      const twice = toggleTaskItem(toggleTaskItem(fixture, n), n);
      const label = `L${String(n).padStart(2, '0')}`;
      const expected = n === 2 || n === 8 ? fixture.replace(`[X] ${label}`, `[x] ${label}`) : fixture;
      expect(twice).toBe(expected);
    }
  });
});

describe('toggleTaskItem on generated bodies', () => {
  // Lines built from list, quote, code and marker pieces, so that containers nest in odd ways
  // (items opening on one line, lazy lines, tabs, CR). A fixed seed keeps failures repeatable.
  const pieces = [
    '- [ ] ', '> - [x] ', '  - [ ] ', '\t- [ ] ', '1. [X] ', '> ', '- ', '* ', '+ ', '1. ', '2) ', '  ',
    '    ', '\t', '', '[ ] ', '[x] ', '```', '~~~', '<div>', 'текст ', '- [x] ', '>', '-', '[ ]', '\r',
  ];
  function* bodies(count: number): Generator<string> {
    let seed = 20261215;
    const rnd = () => (seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32;
    for (let k = 0; k < count; k++) {
      const lines: string[] = [];
      const n = 1 + Math.floor(rnd() * 10);
      for (let i = 0; i < n; i++) {
        let line = '';
        for (let j = Math.floor(rnd() * 5); j > 0; j--) line += pieces[Math.floor(rnd() * pieces.length)];
        lines.push(rnd() < 0.15 ? '' : `${line}w${i}`);
      }
      yield lines.join(rnd() < 0.1 ? '\r\n' : '\n');
    }
  }

  it('a tangle of containers on one line still flips its own marker', () => {
    // items opening inside items on one line, a lone CR, a tab after the marker
    const body = '-w0\n[ ] <div>w1\n\t- [ ] - [x] \t- [ ] w2\n[ ]w3\n\r\t- [ ]   w4\n> - [x] + [x] \rw5';
    const before = numbered(dom(body)).map((b) => b.checked);
    expect(before.length).toBeGreaterThan(0);
    for (let n = 0; n < before.length; n++) {
      const next = toggleTaskItem(body, n);
      expect([...body].filter((ch, i) => ch !== next[i])).toHaveLength(1);
      expect(numbered(dom(next)).map((b) => b.checked)).toEqual(before.map((c, i) => (i === n ? !c : c)));
    }
  });

  it('toggling box N flips one code unit and box N only', () => {
    const failures: Array<{ body: string; n: number; next: string }> = [];
    let checked = 0;
    for (const body of bodies(300)) {
      const before = numbered(dom(body)).map((b) => b.checked);
      for (let n = 0; n < before.length; n++) {
        const next = toggleTaskItem(body, n);
        const changed = [...body].flatMap((ch, i) => (ch === next[i] ? [] : [i]));
        const after = numbered(dom(next)).map((b) => b.checked);
        const ok =
          next.length === body.length &&
          changed.length === 1 &&
          body[changed[0] - 1] === '[' &&
          after.length === before.length &&
          after.every((c, i) => c === (i === n ? !before[i] : before[i]));
        if (!ok) failures.push({ body, n, next });
        checked++;
      }
    }
    expect(failures).toEqual([]);
    expect(checked).toBeGreaterThan(200);
  }, 60_000);
});

describe('when the parser fails', () => {
  it('the note is shown as escaped text and a toggle leaves the body alone', async () => {
    const { Marked } = await import('marked');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const lexer = vi.spyOn(Marked.prototype, 'lexer').mockImplementation(() => {
      throw new Error('сбой');
    });
    try {
      expect(renderNoteHtml('<b>x</b> и - [ ] y, сбой')).toBe('<pre>&lt;b&gt;x&lt;/b&gt; и - [ ] y, сбой</pre>');
      expect(toggleTaskItem('- [ ] y', 0)).toBe('- [ ] y');
      expect(warn).toHaveBeenCalledTimes(2);
    } finally {
      lexer.mockRestore();
      warn.mockRestore();
    }
  });
});
