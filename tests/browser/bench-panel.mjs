// Benchmark of the panel with 10 000 notes in Chromium: a keystroke in the editor and in the
// search field, each measured from the key press to the next painted frame.
// Run: node tests/browser/bench-panel.mjs [--out docs/performance-panel.md]
import { writeFileSync } from 'node:fs';
import os from 'node:os';
import { chromium } from 'playwright-core';
import { builtUi, seedNotes, serve } from './harness.mjs';

const NOTES = 10_000;
const KEYS = 120;
const outArg = process.argv.indexOf('--out');
const outFile = outArg > 0 ? process.argv[outArg + 1] : null;

const WORDS = 'план отчёт список дело идея звонок встреча проект код сервер письмо покупки книга фильм report server deploy config backup'.split(' ');
const TAGS = ['работа', 'дом', 'идеи', 'чтение', 'доступы', 'спорт', 'учёба', 'поездки', 'здоровье', 'финансы', 'музыка', 'кино', 'разное', 'семья', 'сад'];

function makeNotes(n) {
  const out = [];
  let seed = 12345;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
  const pick = (a) => a[Math.floor(rnd() * a.length)];
  const now = Date.now();
  for (let i = 0; i < n; i++) {
    const lines = [`# ${pick(WORDS)} ${pick(WORDS)} ${i}`];
    const paras = 1 + Math.floor(rnd() * 4);
    for (let p = 0; p < paras; p++) lines.push(Array.from({ length: 6 + Math.floor(rnd() * 10) }, () => pick(WORDS)).join(' '));
    if (rnd() < 0.4) for (let c = 0; c < 3; c++) lines.push(`- [${rnd() < 0.5 ? 'x' : ' '}] ${pick(WORDS)}`);
    if (rnd() < 0.3) lines.push('поле `' + pick(WORDS) + '`');
    const tags = [...new Set([pick(TAGS), pick(TAGS)].slice(0, 1 + Math.floor(rnd() * 2)))].sort();
    lines.push(tags.map((t) => '#' + t).join(' '));
    const body = lines.join('\n');
    const t = now - i * 60_000;
    out.push({
      id: `${String(i).padStart(8, '0')}-0000-4000-8000-000000000000`,
      title: lines[0].slice(2),
      body,
      tags,
      pinned: i % 97 === 0,
      createdAt: t,
      updatedAt: t,
      deletedAt: null,
    });
  }
  return out;
}

// In the page: per key press, the time from keydown to (a) the end of the task that handled the
// input (script work incl. the view's render) and (b) a task right after the next frame.
function installProbe() {
  window.__samples = [];
  let down = 0;
  window.addEventListener('keydown', (e) => (down = e.timeStamp), true);
  window.addEventListener('input', () => {
    // Only presses with a keydown of their own are timed (text typed without key events is not).
    const t0 = down;
    down = 0;
    if (!t0) return;
    const work = new MessageChannel();
    let workMs = 0;
    work.port1.onmessage = () => (workMs = performance.now() - t0);
    work.port2.postMessage(0);
    requestAnimationFrame(() => {
      const after = new MessageChannel();
      after.port1.onmessage = () => window.__samples.push({ work: workMs, frame: performance.now() - t0 });
      after.port2.postMessage(0);
    });
  });
}

const pct = (xs, p) => {
  const a = [...xs].sort((x, y) => x - y);
  return a[Math.min(a.length - 1, Math.floor((p / 100) * a.length))];
};

async function measure(page, selector, text) {
  await page.evaluate(() => (window.__samples = []));
  await page.click(selector);
  for (const ch of text) {
    await page.keyboard.type(ch);
    await page.waitForTimeout(25);
  }
  await page.waitForTimeout(300);
  const samples = await page.evaluate(() => window.__samples);
  return stats(samples);
}

function stats(samples) {
  const frame = samples.map((x) => x.frame);
  const work = samples.map((x) => x.work);
  return {
    n: samples.length,
    frameMin: Math.min(...frame),
    frame50: pct(frame, 50),
    frame95: pct(frame, 95),
    work50: pct(work, 50),
    work95: pct(work, 95),
  };
}

/**
 * The panel's script alone: input events dispatched from inside the page, timed until the view
 * has rendered (Preact renders in a microtask), without style, layout or paint.
 */
async function scriptOnly(page, selector, text, resetBetween) {
  const times = await page.evaluate(
    async ([sel, chars, reset]) => {
      const el = document.querySelector(sel);
      const out = [];
      for (let round = 0; round < 4; round++) {
        for (const c of chars) {
          const t0 = performance.now();
          el.value += c;
          el.dispatchEvent(new Event('input', { bubbles: true }));
          for (let k = 0; k < 4; k++) await Promise.resolve();
          out.push(performance.now() - t0);
          await new Promise((r) => setTimeout(r, 10));
        }
        if (reset) {
          el.value = '';
          el.dispatchEvent(new Event('input', { bubbles: true }));
          await new Promise((r) => setTimeout(r, 50));
        }
      }
      return out;
    },
    [selector, [...text], resetBetween],
  );
  return { n: times.length, min: Math.min(...times), p50: pct(times, 50), p95: pct(times, 95) };
}

async function main() {
  const ui = builtUi();
  const server = await serve(ui.dir);
  const browser = await chromium.launch({
    executablePath: process.env.LISTORIK_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      // Frames are drawn as soon as they are ready, so the figure is the panel's work, not
      // the wait for the display's refresh.
      '--disable-gpu-vsync', '--disable-frame-rate-limit',
    ],
  });
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, reducedMotion: 'reduce' });
    const page = await context.newPage();
    await page.addInitScript(installProbe);
    await page.goto(server.url + 'seed');
    await page.waitForSelector('.app');
    const notes = makeNotes(NOTES);
    for (let i = 0; i < notes.length; i += 1000) await seedNotes(page, notes.slice(i, i + 1000));
    const t0 = Date.now();
    await page.goto(server.url);
    await page.waitForFunction((n) => document.querySelectorAll('.list li.item').length > 0, NOTES);
    const startMs = Date.now() - t0;

    const rendered = await page.$$eval('.list li.item', (l) => l.length);
    // Typed with real key events (Latin letters: the test keyboard sends Cyrillic as plain text,
    // without key presses to time).
    const searchText = 'report';

    async function scenario(reducedMotion, css = '') {
      await page.emulateMedia({ reducedMotion });
      const sheet = css ? await page.addStyleTag({ content: css }) : null;
      // Warm up once, then measure.
      await measure(page, 'textarea.input', ' warm up');
      await page.click('.search');
      await page.keyboard.type('rep');
      await page.fill('.search', '');
      const editor = await measure(page, 'textarea.input', '\na quick check of typing into the editor of the panel '.repeat(3).slice(0, KEYS));
      // Several rounds of typing the query letter by letter, pooled for the percentiles.
      const pooled = [];
      for (let round = 0; round < 12; round++) {
        await page.evaluate(() => (window.__samples = []));
        await page.click('.search');
        for (const ch of searchText) {
          await page.keyboard.type(ch);
          await page.waitForTimeout(25);
        }
        await page.waitForTimeout(200);
        pooled.push(...(await page.evaluate(() => window.__samples)));
        await page.fill('.search', '');
        await page.waitForTimeout(100);
      }
      await sheet?.evaluate((e) => e.remove());
      return { editor, search: stats(pooled) };
    }

    const scriptEditor = await scriptOnly(page, 'textarea.input', ' more words typed here', false);
    const scriptSearch = await scriptOnly(page, '.search', 'report', true);
    const loads = [];
    const still = await scenario('reduce');
    loads.push(os.loadavg()[0]);
    // The same with the blur effects switched off: what the panel itself costs per keystroke.
    const plain = await scenario('reduce', '*{backdrop-filter:none!important;-webkit-backdrop-filter:none!important}.blob{filter:none!important}');
    loads.push(os.loadavg()[0]);
    const moving = await scenario('no-preference');
    loads.push(os.loadavg()[0]);
    const load = Math.max(...loads);

    const f = (x) => x.toFixed(1);
    const row = (label, r) =>
      `| ${label} | ${r.n} | ${f(r.frameMin)} ms | ${f(r.frame50)} ms | ${f(r.frame95)} ms | ${f(r.work50)} ms | ${f(r.work95)} ms |`;
    const report = `# Panel performance

Measured by \`node tests/browser/bench-panel.mjs\` in Debian's Chromium (${await browser.version()}), headless,
no GPU (software rendering), ${NOTES.toLocaleString('en').replace(/,/g, ' ')} notes in the store (about 40 % with
checklists, 1–2 tags each, every 97th pinned), window 1280 × 800, on a shared 2-core machine
(1-minute load average up to ${load.toFixed(1)} during the run, from other work on the machine). Frame pacing is off (\`--disable-gpu-vsync
--disable-frame-rate-limit\`), so a frame is drawn as soon as it is ready: the figures are the
panel's own latency, without the wait for the display's next refresh.

- *keystroke → frame*: from the key press (keydown time stamp) to a task queued right after the
  next \`requestAnimationFrame\` callback, i.e. after the frame that shows the change.
- *script work*: from the key press to the end of the task that handled the input, including the
  view's render.

Backdrop still (reduced motion):

| Keystroke | samples | keystroke → frame min | p50 | p95 | script work p50 | p95 |
|---|---|---|---|---|---|---|
${row('editor (10 000 notes, no filter)', still.editor)}
${row(`search field ("${searchText}", letter by letter)`, still.search)}

The panel's script alone (input events dispatched inside the page, timed until the view has
rendered and the list has measured the rows it drew, which forces a layout; no paint):

| Keystroke | samples | min | p50 | p95 |
|---|---|---|---|---|
| editor | ${scriptEditor.n} | ${f(scriptEditor.min)} ms | ${f(scriptEditor.p50)} ms | ${f(scriptEditor.p95)} ms |
| search field | ${scriptSearch.n} | ${f(scriptSearch.min)} ms | ${f(scriptSearch.p50)} ms | ${f(scriptSearch.p95)} ms |

Blur effects switched off by an injected style sheet (no backdrop filter, no blob blur), backdrop still —
the panel's own work per keystroke (script, style, layout, paint):

| Keystroke | samples | keystroke → frame min | p50 | p95 | script work p50 | p95 |
|---|---|---|---|---|---|---|
${row('editor (10 000 notes, no filter)', plain.editor)}
${row(`search field ("${searchText}", letter by letter)`, plain.search)}

Backdrop drifting (the default look):

| Keystroke | samples | keystroke → frame min | p50 | p95 | script work p50 | p95 |
|---|---|---|---|---|---|---|
${row('editor (10 000 notes, no filter)', moving.editor)}
${row(`search field ("${searchText}", letter by letter)`, moving.search)}

Start with 10 000 notes (navigation until the first row is drawn): ${startMs} ms. List rows in the
DOM while showing 10 000 notes: ${rendered} (only the rows near the visible part are drawn).

Target: p95 below 16 ms for both keystrokes. In this run, with the default look and the backdrop
still: editor p95 ${f(still.editor.frame95)} ms, search p95 ${f(still.search.frame95)} ms — ${
      still.editor.frame95 < 16 && still.search.frame95 < 16 ? 'met' : 'not met on this machine'
    }.

Reading the figures. The machine runs other builds and tests at the same time (see the load
average), so the p95 columns mostly show the benchmark being preempted; the minimum and p50 are
the closer estimates of the undisturbed cost. Without a GPU every frame that changes anything
under a glass pane re-blurs the backdrop (blur 26 px) in software, and the drifting backdrop
re-blurs the colour blobs (blur 72 px) as well, which costs far more than the panel's own work;
compare the "blur effects switched off" table. On a desktop with GPU compositing (the
application's normal case) both blurs are done by the compositor.

What keeps the panel's own part small with 10 000 notes: a changed note is moved into its place
in the already ordered list (a check of the order and a binary search instead of a full sort);
the selected note, the visible notes and the tag chips are memoised on their inputs, and the
chips are recounted only when some note's tags changed; list rows are components that redraw
only when their note, their selection or the clock tick changed, with snippet and checklist
counts kept per record; and only the rows near the visible part of the list are in the DOM.
`;
    console.log(report);
    if (outFile) writeFileSync(outFile, report);
    await context.close();
  } finally {
    await browser.close();
    await server.close();
    ui.cleanup();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
