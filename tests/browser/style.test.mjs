// Theme following and the stylesheet's rules in a real Chromium; also leaves screenshots of the
// panel in both themes in test-artifacts/.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { ensureArtifacts, note, suite } from './harness.mjs';

const s = suite();
before(() => s.start(), { timeout: 180_000 });
after(() => s.stop());

const theme = (page) => page.evaluate(() => document.documentElement.getAttribute('data-theme'));
const token = (page, name) =>
  page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);

/**
 * A page with only the built stylesheets and the given body: no view logic touches the root.
 * A page of its own, not the panel's page rewritten: the panel's listeners (its theme follower
 * on the colour-scheme query) would outlive its document and set data-theme on the new one.
 */
async function stylePage(bodyHtml, options = {}) {
  const { context, page: panel } = await s.panel(options);
  // Every sheet of the panel's document, in its order (the shared one, then the panel's own).
  const hrefs = await panel.$$eval('link[rel="stylesheet"]', (ls) => ls.map((l) => l.href));
  const links = hrefs.map((h) => `<link rel="stylesheet" href="${h}">`).join('');
  const page = await context.newPage();
  await panel.close();
  await page.setContent(`<!doctype html><html><head>${links}</head><body><div id="root">${bodyHtml}</div></body></html>`);
  return { context, page };
}

const SAMPLE = [
  note('# План на неделю\n- [x] отчёт по проекту\n- [x] созвон с командой\n- [ ] обновить `config.yaml`\n\n#работа', {
    pinned: true,
  }),
  note('Покупки\n- [ ] хлеб\n- [x] молоко\n- [ ] кофе в зёрнах\n#дом'),
  note('Сервер\nадрес `10.0.0.12`, порт `5432`\n```\nssh deploy@10.0.0.12\n```\n#работа #доступы'),
  note('Идеи для отпуска: горы, море, поезд через всю страну #отдых'),
  note('', {}),
  note('Цитаты\n> Простота — необходимое условие красоты.\n#чтение'),
];

describe('theme', () => {
  it('"auto" follows the system colour scheme and its changes', async () => {
    const { context, page } = await s.panel({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'dark');
    assert.equal(await token(page, '--page'), '#0e1117');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'light');
    assert.equal(await token(page, '--page'), '#eef1f7');
    assert.equal(await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme), 'light');
    await page.emulateMedia({ colorScheme: 'dark' });
    await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'dark');
    assert.equal(await theme(page), 'dark');
    await context.close();
  });

  it('data-theme overrides the system for the tokens but not for the blobs', async () => {
    const cases = [
      // [system, data-theme, expected --ink, expected blob opacity]
      ['dark', 'light', '#1a1d24', '0.34'],
      ['light', 'dark', '#eef1f6', '0.55'],
      ['dark', null, '#eef1f6', '0.34'],
      ['light', null, '#1a1d24', '0.55'],
    ];
    const { context, page } = await stylePage('<div class="backdrop"><span class="blob blob-a"></span></div>');
    for (const [system, attr, ink, opacity] of cases) {
      await page.emulateMedia({ colorScheme: system });
      await page.evaluate((a) => {
        if (a === null) document.documentElement.removeAttribute('data-theme');
        else document.documentElement.setAttribute('data-theme', a);
      }, attr);
      // The emulated preference reaches the page's style a little after the call returns:
      // wait for the expected values, then compare what is there.
      const read = () =>
        page.evaluate(() => [
          getComputedStyle(document.documentElement).getPropertyValue('--ink').trim(),
          getComputedStyle(document.querySelector('.blob')).opacity,
        ]);
      await page
        .waitForFunction(
          ([i, o]) =>
            getComputedStyle(document.documentElement).getPropertyValue('--ink').trim() === i &&
            getComputedStyle(document.querySelector('.blob')).opacity === o,
          [ink, opacity],
          { timeout: 5000 },
        )
        .catch(() => {});
      assert.deepEqual(await read(), [ink, opacity], `system ${system}, data-theme ${attr}`);
    }
    await context.close();
  });
});

describe('stylesheet rules', () => {
  it('dialog sizes follow the window: 352 px wide in a 400 px window, at most 536 px high in a 600 px one', async () => {
    const { context, page } = await s.panel({ viewport: { width: 400, height: 600 } });
    const sizes = await page.evaluate(() => {
      const plain = document.createElement('div');
      plain.className = 'modal glass';
      const help = document.createElement('div');
      help.className = 'modal glass help';
      help.style.height = '2000px';
      help.style.maxHeight = '';
      document.body.append(plain, help);
      const out = [plain.offsetWidth, help.offsetHeight];
      plain.remove();
      help.remove();
      return out;
    });
    assert.deepEqual(sizes, [352, 536]);
    await context.close();
  });

  it('the help list has two columns above 560 px and one at 560 px', async () => {
    for (const [width, columns] of [
      [561, 2],
      [560, 1],
    ]) {
      const { context, page } = await s.panel({ viewport: { width, height: 700 } });
      await page.click('.sidebar-foot .ghost');
      // The guide's code is loaded when it is first opened.
      await page.waitForSelector('.help-list');
      const cols = await page.$eval('.help-list', (l) => getComputedStyle(l).gridTemplateColumns.split(' ').length);
      assert.equal(cols, columns, `width ${width}`);
      await context.close();
    }
  });

  it('a widget page is transparent behind its card', async () => {
    const { context, page } = await s.panel();
    const bg = await page.evaluate(() => {
      document.documentElement.classList.add('sticky-mode');
      const get = (el) => getComputedStyle(el).backgroundColor;
      return [get(document.documentElement), get(document.body), get(document.getElementById('root'))];
    });
    assert.deepEqual(bg, ['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)']);
    await context.close();
  });

  it('the widget glass layer darkens only under data-theme "dark"', async () => {
    const { context, page } = await stylePage('<div class="sticky"><div class="sticky-wall"></div></div>', { colorScheme: 'dark' });
    const filters = await page.evaluate(() => {
      const wall = document.querySelector('.sticky-wall');
      const root = document.documentElement;
      const plain = getComputedStyle(wall).filter;
      root.setAttribute('data-theme', 'dark');
      const dark = getComputedStyle(wall).filter;
      root.setAttribute('data-theme', 'light');
      return [plain, dark, getComputedStyle(wall).filter];
    });
    assert.match(filters[2], /brightness\(0\.92\)/);
    assert.match(filters[0], /brightness\(0\.92\)/);
    assert.match(filters[1], /brightness\(0\.5\)/);
    await context.close();
  });

  it('hovering code in the preview tints it; a code block tints its code, not its padding', async () => {
    const { context, page } = await s.panel({ notes: [note('Поле `abc`\n\n```\nblock line\n```')] });
    await page.keyboard.press('Control+e');
    await page.waitForSelector('.preview pre code');
    const accent22 = await page.evaluate(() => {
      const probe = document.createElement('span');
      probe.style.background = 'color-mix(in srgb, var(--accent) 22%, transparent)';
      document.body.append(probe);
      const c = getComputedStyle(probe).backgroundColor;
      probe.remove();
      return c;
    });
    // Waits out the 0.15 s background transition.
    const bgBecomes = (sel, want) =>
      page
        .waitForFunction(([q, w]) => getComputedStyle(document.querySelector(q)).backgroundColor === w, [sel, want], {
          timeout: 3000,
        })
        .then(
          () => true,
          () => false,
        );
    await page.hover('.preview p code');
    assert.ok(await bgBecomes('.preview p code', accent22), 'hovered field is tinted');
    const pre = await page.$eval('.preview pre', (p) => {
      const r = p.getBoundingClientRect();
      return { x: r.left + 4, y: r.top + 4 };
    });
    await page.mouse.move(pre.x, pre.y);
    await page.waitForTimeout(400);
    assert.equal(await page.$eval('.preview pre code', (e) => getComputedStyle(e).backgroundColor), 'rgba(0, 0, 0, 0)');
    await page.hover('.preview pre code');
    assert.ok(await bgBecomes('.preview pre code', accent22), 'hovered block code is tinted');
    await context.close();
  });

  it('toasts stand above the failed-save line, however many lines it wraps to', async () => {
    const line = '<div class="save-error">Не сохранено: диск переполнен или закрыт для записи</div>';
    const toasts = '<div class="toast">Скопировано</div><div class="toast notice">Правки разошлись: другая версия сохранена</div>';
    const panel = (error) =>
      `<div class="app"><aside class="sidebar"></aside><main class="editor glass"><textarea class="input"></textarea>` +
      `<div class="toast-dock">${toasts}${error ? line : ''}</div></main></div>`;
    const widget = (width, error) =>
      `<div class="sticky" style="width: ${width}px; height: 300px"><header class="sticky-bar"></header>` +
      `<div class="sticky-body">текст</div><div class="toast-dock">${toasts}${error ? line : ''}</div>` +
      `<footer class="sticky-tools"><button class="tool">Ж</button></footer></div>`;
    const cases = [
      // [name, markup, container, the toasts' gap above the dock when no line is shown]
      ['panel', panel(true), '.editor'],
      ['panel without a line', panel(false), '.editor', 18],
      ['widget', widget(320, true), '.sticky'],
      ['narrow widget, line in three rows', widget(200, true), '.sticky'],
      ['widget without a line', widget(320, false), '.sticky', 13],
    ];
    const { context, page } = await stylePage('');
    for (const [name, markup, container, gap] of cases) {
      const m = await page.evaluate(
        async ([html, sel]) => {
          document.getElementById('root').innerHTML = html;
          // Measured where the toasts come to rest, after their short rise.
          await Promise.all(document.getAnimations().map((a) => a.finished));
          const box = (e) => e && e.getBoundingClientRect().toJSON();
          return {
            card: box(document.querySelector(sel)),
            dock: box(document.querySelector('.toast-dock')),
            line: box(document.querySelector('.save-error')),
            toasts: [...document.querySelectorAll('.toast')].map(box),
          };
        },
        [markup, container],
      );
      assert.equal(m.toasts.length, 2, name);
      for (const t of m.toasts) {
        assert.ok(t.top >= m.card.top && t.bottom <= m.card.bottom, `${name}: toast inside its card`);
        if (m.line) assert.ok(t.bottom <= m.line.top, `${name}: toast ${JSON.stringify(t)} over line ${JSON.stringify(m.line)}`);
        else assert.equal(Math.round(m.dock.top - t.bottom), gap, `${name}: toast where it always was`);
      }
      if (name.startsWith('narrow')) assert.ok(m.line.height > 40, `${name}: the line wraps (${m.line.height} px)`);
    }
    await context.close();
  });

  it('reduced motion stops the blobs', async () => {
    const { context, page } = await s.panel({ reducedMotion: 'reduce' });
    assert.equal(await page.$eval('.blob-a', (b) => getComputedStyle(b).animationName), 'none');
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    assert.equal(await page.$eval('.blob-a', (b) => getComputedStyle(b).animationName), 'drift-a');
    await context.close();
  });
});

/**
 * How two PNG screenshots differ: the mean difference of a colour channel (0–255) and the
 * share of pixels where some channel differs by more than 8.
 */
async function pictureDifference(page, a, b) {
  return page.evaluate(
    async ([x, y]) => {
      const pixels = async (b64) => {
        const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
        const bmp = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
        const c = new OffscreenCanvas(bmp.width, bmp.height);
        const ctx = c.getContext('2d');
        ctx.drawImage(bmp, 0, 0);
        return ctx.getImageData(0, 0, bmp.width, bmp.height).data;
      };
      const [p, q] = [await pixels(x), await pixels(y)];
      let sum = 0;
      let off = 0;
      for (let i = 0; i < p.length; i += 4) {
        let worst = 0;
        for (let k = 0; k < 3; k++) {
          const d = Math.abs(p[i + k] - q[i + k]);
          sum += d;
          worst = Math.max(worst, d);
        }
        if (worst > 8) off++;
      }
      return { mean: sum / ((p.length / 4) * 3), off: off / (p.length / 4) };
    },
    [a.toString('base64'), b.toString('base64')],
  );
}

describe('still backdrop', () => {
  it('is drawn once into images that look like the live blurs, in both themes', async () => {
    for (const scheme of ['light', 'dark']) {
      const { context, page } = await s.panel({ colorScheme: scheme, notes: SAMPLE.slice(0, 3) });
      await page.waitForFunction(() => document.querySelector('.app').classList.contains('baked'), null, {
        timeout: 20_000,
      });
      const painted = await page.evaluate(() => ({
        blob: getComputedStyle(document.querySelector('.blob')).visibility,
        glass: [...document.querySelectorAll('.app > .glass')].map((g) => getComputedStyle(g).backdropFilter),
        image: getComputedStyle(document.querySelector('.editor')).backgroundImage.includes('url('),
      }));
      assert.deepEqual(painted, { blob: 'hidden', glass: ['none', 'none'], image: true }, scheme);
      await page.evaluate(() => document.activeElement?.blur());
      await page.mouse.move(0, 0);
      await page.waitForTimeout(600); // hover and focus transitions
      const baked = await page.screenshot();
      await page.evaluate(() => document.querySelector('.app').classList.remove('baked'));
      await page.waitForTimeout(300);
      const live = await page.screenshot();
      const diff = await pictureDifference(page, baked, live);
      // Edges of boxes on a layer of their own (the live glass) are smoothed a little
      // differently: a few scattered pixels, never an area. Glass that showed the backdrop
      // unblurred and unsaturated would differ by a mean of 1.2 to 1.4.
      assert.ok(diff.mean < 1 && diff.off < 0.0002, `${scheme}: mean ${diff.mean.toFixed(2)}, off ${diff.off}`);
      await context.close();
    }
  });

  it('before its images, shows the glass over the plain page without the filter, looking alike', async () => {
    // The program's first frame without stored images: no blobs, and the glass painted as the
    // colour its filter makes of the page (saturated; a blur leaves one colour as it is).
    for (const scheme of ['light', 'dark']) {
      const { context, page } = await s.panel({ colorScheme: scheme, notes: SAMPLE.slice(0, 3) });
      await page.waitForFunction(() => document.querySelector('.app').classList.contains('baked'), null, {
        timeout: 20_000,
      });
      await page.evaluate(() => document.activeElement?.blur());
      await page.mouse.move(0, 0);
      await page.evaluate(() => {
        const app = document.querySelector('.app');
        app.classList.remove('baked');
        app.classList.add('bake-pending');
      });
      await page.waitForTimeout(600); // hover and focus transitions
      const live = await page.screenshot();
      const filters = await page.evaluate(() => {
        const [r, g, b] = getComputedStyle(document.body).backgroundColor.match(/\d+/g).map(Number);
        const [, v, pc] = /saturate\(([\d.]+)(%?)\)/.exec(getComputedStyle(document.querySelector('.sidebar')).backdropFilter);
        const s = pc ? v / 100 : Number(v);
        const m = [0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s, 0.213 - 0.213 * s, 0.715 + 0.285 * s,
          0.072 - 0.072 * s, 0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s];
        const c = (i) => Math.max(0, Math.min(255, Math.round(m[i] * r + m[i + 1] * g + m[i + 2] * b)));
        const app = document.querySelector('.app');
        app.style.setProperty('--glass-flat', `rgb(${c(0)}, ${c(3)}, ${c(6)})`);
        app.classList.add('flat-glass');
        return [...document.querySelectorAll('.app > .glass')].map((g) => getComputedStyle(g).backdropFilter);
      });
      assert.deepEqual(filters, ['none', 'none'], scheme);
      await page.waitForTimeout(300);
      const flat = await page.screenshot();
      const diff = await pictureDifference(page, flat, live);
      assert.ok(diff.mean < 1 && diff.off < 0.0002, `${scheme}: mean ${diff.mean.toFixed(2)}, off ${diff.off}`);
      await context.close();
    }
  });

  it('shows through dialogs and toasts instead of a live filter, looking alike', async () => {
    for (const scheme of ['light', 'dark']) {
      const { context, page } = await s.panel({ colorScheme: scheme, notes: SAMPLE.slice(0, 3) });
      await page.waitForFunction(() => document.querySelector('.app').classList.contains('baked'), null, {
        timeout: 20_000,
      });
      await page.click('.sidebar-foot .ghost'); // the markup guide
      await page.waitForSelector('.modal .help-list');
      // A toast over the editor as well, as "Скопировано" shows it.
      await page.evaluate(() => {
        const toast = document.createElement('div');
        toast.className = 'toast';
        toast.textContent = 'Скопировано';
        document.querySelector('.editor').append(toast);
      });
      const filters = await page.evaluate(() =>
        ['.modal', '.toast'].map((q) => getComputedStyle(document.querySelector(q)).backdropFilter),
      );
      assert.deepEqual(filters, ['none', 'none'], scheme);
      await page.mouse.move(0, 0);
      await page.waitForTimeout(600); // the dialog's and the toast's entrance
      const baked = await page.screenshot();
      await page.evaluate(() => document.querySelector('.app').classList.remove('baked'));
      await page.waitForTimeout(300);
      assert.notEqual(await page.$eval('.modal', (m) => getComputedStyle(m).backdropFilter), 'none');
      const live = await page.screenshot();
      const diff = await pictureDifference(page, baked, live);
      assert.ok(diff.mean < 1 && diff.off < 0.001, `${scheme}: mean ${diff.mean.toFixed(2)}, off ${diff.off}`);
      await context.close();
    }
  });

  it('is drawn again for a new theme and a new size, and not while the blobs drift', async () => {
    const { context, page } = await s.panel({ colorScheme: 'light' });
    const glassImage = () => page.evaluate(() => document.querySelector('.app').style.getPropertyValue('--glass-image'));
    await page.waitForFunction(() => document.querySelector('.app').classList.contains('baked'));
    const light = await glassImage();
    await page.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
    await page.waitForFunction((old) => document.querySelector('.app').style.getPropertyValue('--glass-image') !== old, light);
    const dark = await glassImage();
    await page.setViewportSize({ width: 900, height: 600 });
    await page.waitForFunction((old) => document.querySelector('.app').style.getPropertyValue('--glass-image') !== old, dark);
    await page.emulateMedia({ reducedMotion: 'no-preference' });
    await page.waitForFunction(() => !document.querySelector('.app').classList.contains('baked'));
    assert.equal(await page.$eval('.blob', (b) => getComputedStyle(b).visibility), 'visible');
    assert.notEqual(await page.$eval('.sidebar', (g) => getComputedStyle(g).backdropFilter), 'none');
    await context.close();
  });
});

describe('screenshots', () => {
  it('saves the panel in light and dark theme', async () => {
    const dir = ensureArtifacts();
    for (const scheme of ['light', 'dark']) {
      const { context, page } = await s.panel({ colorScheme: scheme, notes: SAMPLE, reducedMotion: 'reduce' });
      await page.waitForFunction((t) => document.documentElement.getAttribute('data-theme') === t, scheme);
      await page.click('.list li.item:nth-child(3)');
      await page.keyboard.press('Control+e');
      await page.waitForSelector('.preview');
      await page.mouse.move(0, 0);
      await page.waitForTimeout(1200); // hover and selection transitions (slow frames without a GPU)
      await page.screenshot({ path: join(dir, `panel-${scheme}.png`) });
      await page.click('.sidebar-foot .ghost');
      await page.waitForTimeout(300);
      await page.screenshot({ path: join(dir, `panel-help-${scheme}.png`) });
      await context.close();
    }
    const { context, page } = await s.panel({ reducedMotion: 'reduce' });
    await page.screenshot({ path: join(dir, 'panel-empty.png') });
    await context.close();
  });
});
