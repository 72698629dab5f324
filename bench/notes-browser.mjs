// The notes benchmarks in Debian's Chromium (the engine family the application's web view
// belongs to): bundles bench/browser-entry.ts with esbuild, runs it in a blank page, prints a
// Markdown table. Usage: node bench/notes-browser.mjs
import { build } from 'esbuild';
import { chromium } from 'playwright-core';

const bundle = await build({
  entryPoints: [new URL('./browser-entry.ts', import.meta.url).pathname],
  bundle: true,
  write: false,
  format: 'iife',
  target: 'es2022',
  minify: true,
});
const browser = await chromium.launch({
  executablePath: process.env.LISTORIK_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox'],
});
try {
  const page = await browser.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  await page.setContent('<!doctype html><meta charset="utf-8"><body></body>');
  await page.addScriptTag({ content: bundle.outputFiles[0].text });
  const figures = await page.evaluate(() => window.runNotesBench());
  const ms = (x) => x.toFixed(2);
  console.log(`Chromium ${browser.version()}, ${new Date().toISOString()}\n`);
  console.log('| case | runs | mean ms | median ms | min ms | max ms |');
  console.log('|---|---:|---:|---:|---:|---:|');
  for (const f of figures) console.log(`| ${f.name} | ${f.runs} | ${ms(f.mean)} | ${ms(f.median)} | ${ms(f.min)} | ${ms(f.max)} |`);
} finally {
  await browser.close();
}
