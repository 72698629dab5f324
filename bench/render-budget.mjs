// How long the panel's page thread stalls while it shows one note, for the worst shapes of
// note body found for the Markdown parser and for long ordinary notes. A 10 ms heartbeat runs in
// the page; the longest gap between its beats is the longest time the window could not answer
// input. Figures go to docs/rendering.md.
//
//   node bench/render-budget.mjs [--ui build/ui-dist] [--only name] [--limit 60]
import { parseArgs } from 'node:util';
import { builtUi, launch, note, seedNotes, serve } from '../tests/browser/harness.mjs';

const { values } = parseArgs({
  options: { ui: { type: 'string' }, only: { type: 'string' }, limit: { type: 'string', default: '60' } },
});
const LIMIT_MS = Number(values.limit) * 1000;

const nested = (n) => Array.from({ length: n }, (_, i) => '  '.repeat(i) + '- пункт ' + i).join('\n');
const table = (rows, cols) =>
  ['|' + 'h|'.repeat(cols), '|' + '-|'.repeat(cols), ...Array.from({ length: rows }, (_, r) => '|' + `c${r}|`.repeat(cols))].join('\n');
function ordinary(size) {
  const para = 'Обычный текст заметки, с **жирным**, `полем` и [ссылкой](https://example.org). ';
  let s = '';
  for (let i = 0; s.length < size; i++) s += para + (i % 5 === 4 ? '\n\n' : '\n');
  return s;
}

const SHAPES = [
  ['"- " × 20000 + "x"', () => '- '.repeat(20000) + 'x'],
  ['"- " × 2000', () => '- '.repeat(2000)],
  ['"_a" × 20000', () => '_a'.repeat(20000)],
  ['"_a" × 100000', () => '_a'.repeat(100000)],
  ['"*a" × 20000', () => '*a'.repeat(20000)],
  ['"**a" × 20000', () => '**a'.repeat(20000)],
  ['nested list, 600 lines', () => nested(600)],
  ['">" × 20000', () => '>'.repeat(20000) + ' x'],
  ['"> " × 5000', () => '> '.repeat(5000) + 'x'],
  ['"1. " × 20000', () => '1. '.repeat(20000) + 'x'],
  ['"[a](" × 20000', () => '[a]('.repeat(20000)],
  ['"<b>" × 50000', () => '<b>'.repeat(50000)],
  ['table 5000 × 10', () => table(5000, 10)],
  ['checklist, 20000 items', () => Array.from({ length: 20000 }, (_, i) => `- [ ] дело ${i}`).join('\n')],
  ['ordinary text, 100 KB', () => ordinary(100_000)],
  ['ordinary text, 1 MB', () => ordinary(1_000_000)],
  ['one line, 1 MB', () => 'слово '.repeat(170_000)],
  ['code block, 1 MB', () => '```\n' + 'строка кода\n'.repeat(85_000) + '```'],
];

const HEARTBEAT = () => {
  window.__beat = { last: performance.now(), worst: 0 };
  setInterval(() => {
    const now = performance.now();
    window.__beat.worst = Math.max(window.__beat.worst, now - window.__beat.last);
    window.__beat.last = now;
  }, 10);
};

const ui = values.ui ? { dir: values.ui, cleanup() {} } : builtUi();
const server = await serve(ui.dir);
const browser = await launch();
console.log(`| shape | body | longest stall | shown after | shown as |`);
console.log(`|---|---:|---:|---:|---|`);
try {
  for (const [name, make] of SHAPES) {
    if (values.only && !name.includes(values.only)) continue;
    const text = `замер\n\n${make()}\n\nконец замера`;
    const context = await browser.newContext({ viewport: { width: 1100, height: 720 }, reducedMotion: 'reduce' });
    const page = await context.newPage();
    await page.goto(server.url + 'seed');
    await page.waitForSelector('.app');
    await seedNotes(page, [note(text)]);
    await page.goto(server.url);
    await page.waitForSelector('.list li.item');
    await page.evaluate(HEARTBEAT);
    await page.waitForTimeout(1000);
    await page.evaluate(() => {
      window.__beat.worst = 0;
    });
    const started = Date.now();
    // The editor bar's preview button shows the selected (only) note rendered.
    const shown = page
      .click('.editor-bar button[title="Ctrl+E"]', { noWaitAfter: true })
      .then(() =>
        page.waitForFunction(
          () => {
            const p = document.querySelector('.preview');
            // Only the last piece is read: reading a whole long note on every poll would stall the page.
            let last = p?.lastElementChild;
            while (last?.classList.contains('note-chunk') && last.lastElementChild) last = last.lastElementChild;
            return p && p.getAttribute('aria-busy') !== 'true' && !!last && last.textContent.trimEnd().endsWith('конец замера');
          },
          null,
          { timeout: LIMIT_MS, polling: 50 },
        ),
      )
      .then(() => page.waitForTimeout(500))
      .then(() =>
        page.evaluate(() => ({
          worst: window.__beat.worst,
          plain: document.querySelector('.preview pre') !== null && document.querySelector('.preview p, .preview li, .preview td') === null,
        })),
      );
    const r = await Promise.race([shown, new Promise((res) => setTimeout(() => res(null), LIMIT_MS + 5000))]).catch(() => null);
    const size = `${Math.round(text.length / 1024)} KB`;
    if (r) {
      const after = ((Date.now() - started - 500) / 1000).toFixed(1);
      console.log(`| ${name} | ${size} | ${Math.round(r.worst)} ms | ${after} s | ${r.plain ? 'plain text' : 'Markdown'} |`);
    } else {
      console.log(`| ${name} | ${size} | > ${LIMIT_MS / 1000} s | — | not shown within the limit |`);
    }
    await context.close().catch(() => {});
  }
} finally {
  await browser.close();
  await server.close();
  ui.cleanup();
}
