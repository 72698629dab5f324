// Builds the UI document that the host embeds. Output file names carry content
// hashes; the host's asset packer takes whatever lands in outDir.
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

const ui = (file: string) => fileURLToPath(new URL(`./ui/${file}`, import.meta.url));

export default defineConfig({
  root: 'ui',
  base: '/',
  publicDir: 'public',
  esbuild: { jsx: 'automatic', jsxImportSource: 'preact' },
  build: {
    outDir: process.env.LISTORIK_UI_OUT ?? '../build/ui-dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    // The glass shadow's images are in the first frame's paint: inside the stylesheet, not
    // loaded after it.
    assetsInlineLimit: (file: string) => (file.includes('glass-shadow-') ? true : undefined),
    // The document is served from an embedded table: no inlined modules preload polyfill needed.
    modulePreload: { polyfill: false },
    target: 'es2022',
    // Two documents: the panel's, and the widgets', which loads only the notes domain and the
    // widget view. Code they share goes into chunks of its own.
    rollupOptions: { input: { index: ui('index.html'), widget: ui('widget.html') } },
  },
  // The note-rendering worker is a module worker like the document's own script.
  worker: { format: 'es' },
  test: {
    root: '.',
    include: ['ui/**/*.test.ts', 'ui/**/*.test.tsx'],
    environment: 'node',
    benchmark: { include: ['bench/**/*.bench.ts'] },
  },
});
