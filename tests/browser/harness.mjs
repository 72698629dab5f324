// Shared set-up of the browser tests: builds the UI (or takes a built one), serves it on
// loopback with a fallback to index.html, and drives Debian's chromium through playwright-core.
import { spawnSync } from 'node:child_process';
import { createReadStream, mkdtempSync, rmSync, statSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const repoRoot = resolve(fileURLToPath(new URL('../..', import.meta.url)));
export const artifactsDir = join(repoRoot, 'test-artifacts');

const CHROMIUM = process.env.LISTORIK_CHROMIUM ?? '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.json': 'application/json',
  '.woff2': 'font/woff2',
};

/** Builds the UI into a temporary folder unless LISTORIK_UI_DIST names a built one. */
export function builtUi() {
  if (process.env.LISTORIK_UI_DIST) return { dir: resolve(process.env.LISTORIK_UI_DIST), cleanup() {} };
  const dir = mkdtempSync(join(tmpdir(), 'listorik-ui-'));
  const r = spawnSync('npx', ['vite', 'build', '--logLevel', 'error'], {
    cwd: repoRoot,
    env: { ...process.env, LISTORIK_UI_OUT: dir },
    encoding: 'utf8',
  });
  if (r.status !== 0) throw new Error(`vite build failed:\n${r.stdout}\n${r.stderr}`);
  return { dir, cleanup: () => rmSync(dir, { recursive: true, force: true }) };
}

/** A static server for the built document on 127.0.0.1; unknown paths get index.html. */
export async function serve(dir) {
  const root = resolve(dir);
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    let rel;
    try {
      rel = decodeURIComponent(url.pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    let file = normalize(join(root, rel));
    if (file !== root && !file.startsWith(root + sep)) {
      res.writeHead(403).end();
      return;
    }
    let ok = false;
    try {
      ok = statSync(file).isFile();
    } catch {
      ok = false;
    }
    if (!ok) file = join(root, 'index.html');
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-store' });
    createReadStream(file).pipe(res);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((r) => server.close(r)) };
}

export async function launch() {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
}

/**
 * Everything a test file needs, started once: call start() in before() and stop() in after().
 */
export function suite() {
  const s = {
    base: '',
    browser: null,
    async start() {
      s.ui = builtUi();
      s.server = await serve(s.ui.dir);
      s.base = s.server.url;
      s.browser = await launch();
    },
    async stop() {
      await s.browser?.close();
      await s.server?.close();
      s.ui?.cleanup();
    },
    /**
     * A fresh context (its own IndexedDB and storage) with one page on the panel; with live
     * notes seeded, once their rows are listed (`waitRows: false` returns before they are read).
     */
    async panel(options = {}) {
      const { notes, init, waitRows = true, ...contextOptions } = options;
      // The drifting blobs under blurred glass cost about a second per frame in software
      // rendering (no GPU here); tests that do not look at the motion keep them still.
      const context = await s.browser.newContext({
        viewport: { width: 1100, height: 720 },
        reducedMotion: 'reduce',
        ...contextOptions,
      });
      const page = await context.newPage();
      page.on('pageerror', (e) => {
        s.pageErrors.push(e);
      });
      if (init) await page.addInitScript(init);
      if (notes) {
        // Seed through the page's own origin before the panel first reads the store.
        await page.goto(s.base + 'blank-seed');
        await page.waitForSelector('.app');
        await seedNotes(page, notes);
      }
      await page.goto(s.base);
      await page.waitForSelector('.app .sidebar');
      await page.waitForFunction(() => document.querySelector('.list') !== null);
      if (waitRows && notes?.some((n) => !n.deletedAt)) await page.waitForSelector('.list li.item');
      return { context, page };
    },
    pageErrors: [],
  };
  return s;
}

/** Writes note records straight into the note database of the page's origin. */
export async function seedNotes(page, notes) {
  await page.evaluate(async (records) => {
    const db = await new Promise((res, rej) => {
      const r = indexedDB.open('pelmar', 1);
      r.onupgradeneeded = () => {
        const d = r.result;
        if (!d.objectStoreNames.contains('notes')) {
          const os = d.createObjectStore('notes', { keyPath: 'id' });
          os.createIndex('updatedAt', 'updatedAt', { unique: false, multiEntry: false });
        }
      };
      r.onsuccess = () => res(r.result);
      r.onerror = () => rej(r.error);
    });
    await new Promise((res, rej) => {
      const tx = db.transaction('notes', 'readwrite');
      const os = tx.objectStore('notes');
      for (const n of records) os.put(n);
      tx.oncomplete = () => res();
      tx.onerror = () => rej(tx.error);
    });
    db.close();
  }, notes);
}

/** Reads every stored record (deleted ones included). */
export async function storedNotes(page) {
  return page.evaluate(
    () =>
      new Promise((res, rej) => {
        const r = indexedDB.open('pelmar', 1);
        r.onsuccess = () => {
          const db = r.result;
          const q = db.transaction('notes', 'readonly').objectStore('notes').getAll();
          q.onsuccess = () => {
            db.close();
            res(q.result);
          };
          q.onerror = () => rej(q.error);
        };
        r.onerror = () => rej(r.error);
      }),
  );
}

let seq = 0;
/** A note record as the store keeps it; title and tags follow the body's simple cases. */
export function note(body, extra = {}) {
  seq += 1;
  const now = extra.updatedAt ?? Date.now() - seq * 1000;
  const first = body.split('\n').find((l) => l.trim() !== '') ?? '';
  const title = first.replace(/^#+\s*/, '').trim();
  const tags = [...new Set([...body.matchAll(/(?:^|\s)#([\p{L}\p{N}_-]+)/gu)].map((m) => m[1].toLowerCase()))].sort();
  return {
    id: extra.id ?? `00000000-0000-4000-8000-${String(seq).padStart(12, '0')}`,
    title,
    body,
    tags,
    pinned: false,
    createdAt: now,
    updatedAt: now,
    deletedAt: null,
    ...extra,
  };
}

export function ensureArtifacts() {
  mkdirSync(artifactsDir, { recursive: true });
  return artifactsDir;
}
