// Hostile note bodies in the panel's preview, in a real Chromium: no request leaves the origin,
// nothing restyles or covers the window, nothing navigates it, and the worst shapes for the
// Markdown parser end up shown (as escaped text) while the window goes on working.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { note, suite } from './harness.mjs';

const s = suite();
before(() => s.start(), { timeout: 180_000 });
after(() => s.stop());

const R = 'http://remote.invalid';
const GIF = 'data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==';

/** Every request the context makes outside the served origin is recorded and refused. */
async function guardNetwork(context) {
  const outside = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(s.base) || url.startsWith('data:') || url.startsWith('blob:')) return route.continue();
    outside.push(url);
    return route.abort();
  });
  return outside;
}

/** Selects the note carrying `mark` through the search field and shows its preview. */
async function showNote(page, mark) {
  await page.fill('.search', mark);
  await page.waitForFunction((m) => document.querySelector('.list li.item .item-title')?.textContent === m, mark);
  await page.click('.list li.item');
  if (!(await page.$('.preview'))) await page.click('.editor-bar button[title="Ctrl+E"]');
  await page.waitForFunction(
    (m) => {
      const p = document.querySelector('.preview');
      return p && p.getAttribute('aria-busy') !== 'true' && p.textContent.includes(`конец ${m}`);
    },
    mark,
    { timeout: 30_000 },
  );
}

/** What a person would see is broken if a note got out of its box or styled the window. */
async function windowIntact(page) {
  return page.evaluate(() => {
    const inside = (sel, x, y) => document.elementFromPoint(x, y)?.closest(sel) != null;
    const side = document.querySelector('.sidebar').getBoundingClientRect();
    const bar = document.querySelector('.editor-bar').getBoundingClientRect();
    const preview = document.querySelector('.preview');
    return {
      sidebarShown: getComputedStyle(document.querySelector('.sidebar')).display !== 'none' && side.width > 100,
      sidebarOnTop: inside('.sidebar', side.left + side.width / 2, side.top + side.height / 2),
      barOnTop: inside('.editor-bar', bar.left + 20, bar.top + bar.height / 2),
      searchOnTop: inside('.search', ...(() => {
        const r = document.querySelector('.search').getBoundingClientRect();
        return [r.left + 10, r.top + r.height / 2];
      })()),
      styleInNote: preview.querySelector('style, link') !== null,
      stillPanel: location.search === '' && document.querySelector('.app .sidebar') !== null,
    };
  });
}

const INTACT = { sidebarShown: true, sidebarOnTop: true, barOnTop: true, searchOnTop: true, styleInNote: false, stillPanel: true };

// Each of these asks the browser to fetch something from another host as soon as it is shown.
const REMOTE_FETCHES = [
  ['Markdown image', `![логотип](${R}/md.png)`],
  ['img', `<img src="${R}/img.png" alt="картинка">`],
  ['img srcset', `<img srcset="${R}/srcset.png 1x, ${R}/srcset2.png 2x">`],
  ['picture source', `<picture><source srcset="${R}/picture.png"><img src="${GIF}"></picture>`],
  ['video poster', `<video poster="${R}/poster.png" src="${R}/v.mp4"></video>`],
  ['input type=image', `<input type="image" src="${R}/input.png">`],
  ['table background', `<table background="${R}/table.png"><tr><td>ячейка</td></tr></table>`],
  ['SVG image', `<svg width="20" height="20"><image href="${R}/svg.png" width="20" height="20"/></svg>`],
  ['SVG xlink:href image', `<svg width="20" height="20"><image xlink:href="${R}/xlink.png" width="20" height="20"/></svg>`],
  ['SVG feImage', `<svg width="20" height="20"><filter id="f"><feImage href="${R}/feimage.png"/></filter><rect filter="url(#f)" width="20" height="20"/></svg>`],
  ['CSS url() in style', `<div style="background-image: url(${R}/css.png); height: 20px">фон</div>`],
  ['CSS image-set()', `<div style="background: image-set('${R}/set.png' 1x); height: 20px">набор</div>`],
  ['list-style-image and cursor', `<ul style="list-style-image: url(${R}/li.png); cursor: url(${R}/c.png), auto"><li>пункт</li></ul>`],
  ['protocol-relative image', `<img src="//remote.invalid/rel.png">`],
  ['audio', `<audio src="${R}/a.mp3" autoplay controls></audio>`],
  ['object and embed', `<object data="${R}/o.svg"></object><embed src="${R}/e.svg">`],
  ['link and style import', `<link rel="stylesheet" href="${R}/x.css"><style>@import url(${R}/i.css); p { background: url(${R}/s.png) }</style>`],
  ['SVG filter reference to another document', `<svg width="20" height="20"><rect width="20" height="20" filter="url(${R}/f.svg#x)"/></svg>`],
  ['body background', `<body background="${R}/body.png">тело</body>`],
  ['link with ping', `<a href="https://example.org/" ping="${R}/ping">ссылка</a>`],
];

// Each of these restyles, covers or navigates the window when left alone.
const TAKEOVERS = [
  ['a style element hiding the bars', '<style>.sticky-bar, .sticky-tools, .sidebar, .editor-bar { display: none }</style>'],
  ['a style element blanking everything', '<style>body * { display: none !important }</style>'],
  ['a fixed block over the window', '<div style="position: fixed; inset: 0; z-index: 99999; background: red">крышка</div>'],
  ['an absolute block moved out of the note', '<div style="position: absolute; top: -400px; left: -600px; width: 3000px; height: 3000px; background: red">вне</div>'],
  ['negative margins', '<div style="margin: -500px 0 0 -900px; width: 4000px; height: 1200px; background: red">поля</div>'],
  ['a transform', '<div style="transform: translate(-500px, -200px) scale(6); background: red; height: 300px">сдвиг</div>'],
  ['the window\'s own classes', '<div class="modal glass" style="width: 100px">модальное</div><div class="backdrop">фон</div>'],
  ['a popover', '<div popover id="pp" style="inset: 0">поверх</div><button popovertarget="pp" id="pb">показать</button>'],
  ['a sticky block', '<div style="position: sticky; top: 0; height: 3000px; background: red">липкий</div>'],
];

// Each of these, when clicked, would move the panel to another document.
const NAVIGATIONS = [
  ['an image map area', `<img usemap="#m" src="${GIF}" width="240" height="60" id="hit"><map name="m"><area shape="rect" coords="0,0,240,60" href="/index.html?sticky=00000000-0000-4000-8000-000000000001"></map>`],
  ['a link to a widget view', '<a id="hit" href="/index.html?sticky=00000000-0000-4000-8000-000000000001">виджет</a>'],
  ['an SVG link', '<svg width="200" height="40"><a xlink:href="/index.html?sticky=x"><rect id="hit" width="200" height="40" fill="blue"/></a></svg>'],
  ['a form button', '<form action="/index.html?sticky=x"><button id="hit">отправить</button></form>'],
  ['a button bound to an outside form', '<button id="hit" form="f" formaction="/index.html?sticky=x" type="submit">кнопка</button>'],
  ['a link with a target', '<a id="hit" target="_top" href="index.html?sticky=x">наверх</a>'],
];

function body(mark, payload) {
  return `${mark}\n\n${payload}\n\nконец ${mark}`;
}

describe('hostile notes in the preview', () => {
  it('no shape of remote image or resource fetches anything; web images show their address', async () => {
    const notes = REMOTE_FETCHES.map(([, payload], i) => note(body(`удалённый-${i}`, payload)));
    notes.push(note(body('данные', `<img src="${GIF}" alt="точка" id="ok"> ![и это](${GIF})`)));
    const { context, page } = await s.panel({ notes });
    const outside = await guardNetwork(context);
    for (const [i, [name]] of REMOTE_FETCHES.entries()) {
      await showNote(page, `удалённый-${i}`);
      await page.waitForTimeout(150);
      assert.deepEqual(outside, [], `${name}: requests left the origin`);
      assert.deepEqual(await windowIntact(page), INTACT, name);
    }
    // A web image's address is shown in its place; a data: image stays an image.
    await showNote(page, 'удалённый-0');
    assert.match(await page.textContent('.preview .remote-image'), /логотип.*http:\/\/remote\.invalid\/md\.png/);
    await showNote(page, 'удалённый-1');
    assert.equal(await page.textContent('.preview .remote-image a'), `${R}/img.png`);
    await showNote(page, 'данные');
    assert.equal(await page.$$eval('.preview img', (imgs) => imgs.filter((i) => i.src.startsWith('data:image/gif')).length), 2);
    assert.deepEqual(outside, []);
    await context.close();
  });

  it('no note restyles the window, covers it or leaves its box', async () => {
    const notes = TAKEOVERS.map(([, payload], i) => note(body(`захват-${i}`, payload)));
    const { context, page } = await s.panel({ notes });
    for (const [i, [name]] of TAKEOVERS.entries()) {
      await showNote(page, `захват-${i}`);
      assert.deepEqual(await windowIntact(page), INTACT, name);
      const escaped = await page.evaluate(() => {
        const box = document.querySelector('.preview').getBoundingClientRect();
        // What is painted of the note lies inside its box (contained and clipped).
        const hits = [];
        for (const [x, y] of [[5, 5], [box.left - 5, box.top + 40], [box.right + 2, box.top + 40], [innerWidth - 5, innerHeight - 5]]) {
          const el = document.elementFromPoint(x, y);
          if (el && el.closest('.preview')) hits.push([x, y]);
        }
        return hits;
      });
      assert.deepEqual(escaped, [], `${name}: note content painted outside the preview`);
    }
    // A popover button shows nothing above the window.
    await showNote(page, `захват-${TAKEOVERS.findIndex(([n]) => n === 'a popover')}`);
    await page.click('.preview button');
    assert.equal(await page.evaluate(() => document.querySelector(':popover-open')), null);
    await context.close();
  });

  it('no click in a note navigates the panel', async () => {
    const notes = NAVIGATIONS.map(([, payload], i) => note(body(`переход-${i}`, payload)));
    notes.push(note(body('обновление', '<meta http-equiv="refresh" content="0; url=/index.html?sticky=x">')));
    const { context, page } = await s.panel({ notes });
    const navigations = [];
    page.on('framenavigated', (f) => {
      if (f === page.mainFrame()) navigations.push(f.url());
    });
    for (const [i, [name]] of NAVIGATIONS.entries()) {
      await showNote(page, `переход-${i}`);
      const hit = await page.$('.preview #hit, .preview button, .preview a, .preview img, .preview rect');
      assert.ok(hit, `${name}: nothing to click`);
      await hit.click({ force: true });
      await page.waitForTimeout(300);
      assert.deepEqual(navigations, [], `${name}: the panel navigated`);
      assert.deepEqual(await windowIntact(page), INTACT, name);
    }
    await showNote(page, 'обновление');
    await page.waitForTimeout(1500);
    assert.deepEqual(navigations, []);
    await context.close();
  });
});

// The worst shapes found for the parser; each used to hold a window for seconds to minutes.
const WORST = [
  ['"- " × 20000 and a letter', '- '.repeat(20000) + 'x'],
  ['"_a" × 100000', '_a'.repeat(100000)],
  ['"*a" × 100000', '*a'.repeat(100000)],
  ['a 600-line nested list', Array.from({ length: 600 }, (_, i) => '  '.repeat(i) + '- пункт ' + i).join('\n')],
  ['">" × 20000', '>'.repeat(20000) + ' x'],
  ['"<b>" × 50000', '<b>'.repeat(50000)],
  ['"1. " × 20000', '1. '.repeat(20000) + 'x'],
];

describe('rendering budget', () => {
  it('each worst shape ends up shown as its escaped text, and the window keeps working', async () => {
    const notes = WORST.map(([, shape], i) => note(`худшая-${i}\n${shape}\nконец худшая-${i}`));
    notes.push(note('обычная\n- [ ] дело\n**жирный** и `поле`\nконец обычная'));
    const { context, page } = await s.panel({ notes });
    for (const [i, [name, shape]] of WORST.entries()) {
      await showNote(page, `худшая-${i}`);
      const shown = await page.evaluate(() => ({
        pre: document.querySelectorAll('.preview pre').length,
        other: document.querySelectorAll('.preview > :not(pre):not(.note-chunk), .preview .note-chunk > :not(pre)').length,
        text: document.querySelector('.preview').textContent,
      }));
      assert.ok(shown.pre >= 1 && shown.other === 0, `${name}: not shown as plain text (${JSON.stringify({ ...shown, text: undefined })})`);
      assert.equal(shown.text, `худшая-${i}\n${shape}\nконец худшая-${i}`, `${name}: text not shown whole`);
    }
    // Afterwards an ordinary note renders and ticks as usual.
    await showNote(page, 'обычная');
    assert.equal(await page.$$eval('.preview strong, .preview code, .preview input[data-cb]', (e) => e.length), 3);
    await page.click('.preview input[data-cb="0"]');
    await page.waitForFunction(() => document.querySelector('.preview input[data-cb="0"]')?.checked === true);
    assert.deepEqual(s.pageErrors, []);
    await context.close();
  });

  it('a long ordinary note is shown whole, in pieces, with its boxes numbered across them', async () => {
    const blocks = [];
    for (let k = 0, size = 0; size < 50_000; k++) {
      const para = Array.from({ length: 40 }, (_, i) => `Строка ${k}.${i} с **жирным** и \`полем\`.`).join('\n');
      blocks.push(`- [ ] дело ${k}`, para);
      size += para.length;
    }
    const lines = blocks;
    const text = `длинная\n\n${blocks.join('\n\n')}\n\nконец длинная`;
    const { context, page } = await s.panel({ notes: [note(text)] });
    await showNote(page, 'длинная');
    await page.waitForFunction((n) => document.querySelectorAll('.preview input[data-cb]').length === n, lines.filter((l) => l.startsWith('- [')).length, { timeout: 30_000 });
    const got = await page.evaluate(() => ({
      chunks: document.querySelectorAll('.preview > .note-chunk').length,
      numbers: [...document.querySelectorAll('.preview input[data-cb]')].map((b) => Number(b.dataset.cb)),
    }));
    assert.ok(got.chunks > 1, 'expected the note in several pieces');
    assert.deepEqual(got.numbers, got.numbers.map((_, i) => i));
    await context.close();
  });
});
