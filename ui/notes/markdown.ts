// Renders a note body to HTML for the preview (GFM, hard line breaks, raw HTML passed through
// and then sanitised) with numbered task checkboxes, and flips a task item by that number.
import { Marked } from 'marked';
import type { Token, Tokens } from 'marked';
import { canSanitise, isLocalImageSrc, OWNER_ATTR, remoteImageHtml, sanitiseNoteHtml, sanitiserLoaded } from './sanitise';

// ---- task items ---------------------------------------------------------------------------

interface TaskItem {
  checkbox: Tokens.Checkbox;
  /** Index of the item's first line in the body (lines split at LF, CR LF or CR). */
  line: number;
  /** The item's first line as the parser saw it in its container. */
  firstLine: string;
}

const countLf = (s: string) => {
  let n = 0;
  for (let i = s.indexOf('\n'); i !== -1; i = s.indexOf('\n', i + 1)) n++;
  return n;
};

function checkboxOf(item: Tokens.ListItem): Tokens.Checkbox | undefined {
  const first = item.tokens[0];
  if (!first) return undefined;
  if (first.type === 'checkbox') return first as Tokens.Checkbox;
  const inner = (first as Tokens.Paragraph).tokens?.[0];
  return inner?.type === 'checkbox' ? (inner as Tokens.Checkbox) : undefined;
}

/**
 * Task items in document order (a parent before its children), which is the order their boxes
 * are rendered in. Block tokens start on line boundaries and the parser strips list and quote
 * containers line by line, so a token's first line is found by counting LFs in the raw text of
 * the tokens before it, relative to the first line of its container.
 *
 * `quoteLines` are the raw lines of an enclosing block quote: a quote with lazy continuation
 * lines is parsed in pieces whose joining LF belongs to no token, so there the count can fall
 * short; it is moved on to the first line that ends with the token's own first line.
 */
function collectTasks(tokens: Token[], baseLine: number, out: TaskItem[], quoteLines?: string[]): TaskItem[] {
  let line = baseLine;
  for (const token of tokens) {
    if (quoteLines) {
      const head = token.raw.split('\n', 1)[0];
      let at = line - baseLine;
      while (at < quoteLines.length && !quoteLines[at].endsWith(head)) at++;
      if (at < quoteLines.length) line = baseLine + at;
    }
    if (token.type === 'list') {
      let itemLine = line;
      for (const item of (token as Tokens.List).items) {
        const checkbox = checkboxOf(item);
        if (checkbox) out.push({ checkbox, line: itemLine, firstLine: item.raw.split('\n', 1)[0] });
        collectTasks(item.tokens, itemLine, out);
        itemLine += countLf(item.raw);
      }
    } else if (token.type === 'blockquote') {
      collectTasks((token as Tokens.Blockquote).tokens, line, out, token.raw.split('\n'));
    }
    line += countLf(token.raw);
  }
  return out;
}

const markdown = new Marked({ gfm: true, breaks: true });

const lex = (body: string) => markdown.lexer(body);

/** Start and end (without terminator) of every line, split as the parser splits them. */
function lineSpans(body: string): Array<[number, number]> {
  const spans: Array<[number, number]> = [];
  const br = /\r\n|\r|\n/g;
  let start = 0;
  for (let m = br.exec(body); m; m = br.exec(body)) {
    spans.push([start, m.index]);
    start = m.index + m[0].length;
  }
  spans.push([start, body.length]);
  return spans;
}

const BULLET = /^ {0,3}(?:[*+-]|\d{1,9}[.)])[ \t]*/;
const MARKER = /^\[[ xX]\]$/;

/** Offset of the "[" of a task item's marker in the body, or -1 if it cannot be placed. */
function markerOffset(body: string, spans: Array<[number, number]>, task: TaskItem): number {
  const span = spans[task.line];
  const bullet = BULLET.exec(task.firstLine);
  if (!span || !bullet || task.firstLine[bullet[0].length] !== '[') return -1;
  // Containers only rewrite what stands before the bullet (quote marks, indentation), so the
  // marker sits at the same distance from the end of the line in the body.
  const offset = span[1] - (task.firstLine.length - bullet[0].length);
  if (offset < span[0] || !MARKER.test(body.slice(offset, offset + 3))) return -1;
  return offset;
}

const states = (body: string) => collectTasks(lex(body), 0, []).map((t) => t.checkbox.checked);

function flipAt(body: string, offset: number): string {
  const state = body[offset + 1];
  return body.slice(0, offset + 1) + (state === ' ' ? 'x' : ' ') + body.slice(offset + 2);
}

const sameStates = (a: boolean[], b: boolean[]) => a.length === b.length && a.every((v, i) => v === b[i]);

/**
 * Ticks or unticks task item `n` (numbered as the rendered checkboxes): a space becomes "x",
 * "x" or "X" becomes a space; nothing else changes. Without such an item the body is returned.
 */
export function toggleTaskItem(body: string, n: number): string {
  if (typeof body !== 'string' || !Number.isInteger(n) || n < 0) return body;
  // Such a body is shown as plain text: it has no boxes.
  if (plainTextReason(body) !== null) return body;
  try {
    return flipTask(body, n);
  } catch (e) {
    // A parser failure must not cost the note: it stays as it was.
    console.warn('не удалось отметить пункт списка:', e);
    return body;
  }
}

function flipTask(body: string, n: number): string {
  const tasks = collectTasks(lex(body), 0, []);
  if (n >= tasks.length) return body;
  const expected = tasks.map((t) => t.checkbox.checked);
  expected[n] = !expected[n];

  // The result is checked by parsing it again: exactly box n must have changed.
  const spans = lineSpans(body);
  const offset = markerOffset(body, spans, tasks[n]);
  if (offset !== -1) {
    const next = flipAt(body, offset);
    if (sameStates(states(next), expected)) return next;
  }
  // Should the line count ever miss, try the marker-shaped spots nearest the expected line
  // first: only the item's own marker flips box n and no other.
  const near = spans[Math.min(tasks[n].line, spans.length - 1)][0];
  const spots = [...body.matchAll(/\[[ xX]\]/g)].map((m) => m.index).sort((a, b) => Math.abs(a - near) - Math.abs(b - near));
  for (const spot of spots) {
    const next = flipAt(body, spot);
    if (sameStates(states(next), expected)) return next;
  }
  return body;
}

// ---- limits ---------------------------------------------------------------------------------

// The parser's cost grows much faster than the text on some shapes (containers nested in
// containers, long runs of emphasis markers, unclosed raw tags), and the page's cost grows with
// the depth of what it lays out. Bodies past these limits are shown as plain text at once;
// whatever gets past them is bounded by the time budget of the rendering worker.

/** Longest body rendered as Markdown (UTF-16 code units). */
export const MARKDOWN_MAX_LENGTH = 1 << 20;
/** Deepest nesting of quotes and list items on one line, indentation counted in pairs of columns. */
export const MARKDOWN_MAX_NESTING = 32;
/** Deepest nesting of raw HTML tags, by counting opening against closing ones. */
export const MARKDOWN_MAX_TAG_NESTING = 128;

const VOID_TAGS = new Set([
  'area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source', 'track', 'wbr',
]);

function deepestContainers(body: string): number {
  let deepest = 0;
  let start = 0;
  while (start <= body.length) {
    let end = start;
    while (end < body.length && body[end] !== '\n' && body[end] !== '\r') end++;
    let i = start;
    let depth = 0;
    let indent = 0;
    for (;;) {
      let col = 0;
      while (i < end && (body[i] === ' ' || body[i] === '\t')) {
        col += body[i] === '\t' ? 4 - (col % 4) : 1;
        i++;
      }
      if (depth === 0) indent = col;
      const c = body[i];
      if (i >= end) break;
      if (c === '>') {
        depth++;
        i++;
        continue;
      }
      const spaced = (at: number) => at >= end || body[at] === ' ' || body[at] === '\t';
      if ((c === '-' || c === '+' || c === '*') && spaced(i + 1)) {
        depth++;
        i++;
        continue;
      }
      if (c >= '0' && c <= '9') {
        let j = i;
        while (j < end && j - i < 9 && body[j] >= '0' && body[j] <= '9') j++;
        if ((body[j] === '.' || body[j] === ')') && spaced(j + 1)) {
          depth++;
          i = j + 1;
          continue;
        }
      }
      break;
    }
    if (depth > 0) depth += indent >> 1;
    if (depth > deepest) deepest = depth;
    start = end + (body[end] === '\r' && body[end + 1] === '\n' ? 2 : 1);
  }
  return deepest;
}

function deepestTags(body: string): number {
  let depth = 0;
  let deepest = 0;
  for (const m of body.matchAll(/<(\/?)([a-zA-Z][a-zA-Z0-9-]{0,30})/g)) {
    if (VOID_TAGS.has(m[2].toLowerCase())) continue;
    if (m[1]) depth = Math.max(0, depth - 1);
    else if (++depth > deepest) deepest = depth;
  }
  return deepest;
}

/** Why a body is shown as plain text without trying the parser, or null when it is not. */
export function plainTextReason(body: string): string | null {
  if (body.length > MARKDOWN_MAX_LENGTH) return 'too long';
  if (deepestContainers(body) > MARKDOWN_MAX_NESTING) return 'nested too deep';
  if (deepestTags(body) > MARKDOWN_MAX_TAG_NESTING) return 'raw HTML nested too deep';
  return null;
}

// ---- rendering ----------------------------------------------------------------------------

/**
 * A rendered note before it is shown: HTML in pieces of whole top-level blocks, so that a long
 * note can be sanitised and put into the page a piece at a time.
 */
export interface RenderedNote {
  chunks: string[];
  /** The chunks still hold the note's raw HTML or doubtful addresses: sanitise before showing. */
  raw: boolean;
  /** The token our own task boxes carry in raw chunks. */
  owner: string;
  /** The note is shown as its escaped text (past a limit, or the parser failed). */
  plain: boolean;
}

/** Aimed-at size of one piece of HTML (code units); a single block may be larger. */
export const CHUNK_SIZE = 8 * 1024;
/** A single block larger than this is not laid out at once: the note is shown as plain text. */
export const MAX_BLOCK_SIZE = 192 * 1024;

/** The class of each piece's wrapper when a note comes in more than one piece. */
export const CHUNK_CLASS = 'note-chunk';

// How the current render keeps the result safe:
// - "plain": no raw HTML and only plainly safe addresses, so the renderer's own output (all
//   text escaped) needs no sanitising pass, which is most of the cost for a long note;
// - "purify": raw HTML or a doubtful address, so the output goes through the sanitiser (now,
//   or on the page's thread when rendered in a worker);
// - "escape": the same, but with no sanitiser anywhere: raw HTML is shown as text and a
//   doubtful address is left out.
type Mode = 'plain' | 'purify' | 'escape';
let mode: Mode = 'plain';

let renderOwner = '';
let renderNumbers = new Map<Tokens.Checkbox, number>();

const escapeHtml = (s: string) =>
  s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

/**
 * Stricter than the sanitiser's own rule, so the plain path never needs it: no character
 * reference or whitespace that could hide a scheme, and either no scheme at all or a web,
 * mail or phone one.
 */
function plainlySafeUrl(href: string): boolean {
  if (/[&\s\u0000-\u001f\u007f]/.test(href)) return false;
  const colon = href.indexOf(':');
  if (colon === -1) return true;
  const delimiter = href.search(/[/?#]/);
  if (delimiter !== -1 && delimiter < colon) return true;
  return /^(?:https?|ftp|mailto|tel)$/i.test(href.slice(0, colon));
}

markdown.use({
  renderer: {
    checkbox(token: Tokens.Checkbox): string {
      const checked = token.checked ? ' checked=""' : '';
      const n = renderNumbers.get(token);
      if (n === undefined) return `<input type="checkbox"${checked} disabled=""> `;
      // Only when raw HTML is kept can anything else claim to be one of our boxes.
      const owner = mode === 'purify' ? ` ${OWNER_ATTR}="${renderOwner}"` : '';
      return `<input type="checkbox" data-cb="${n}"${checked}${owner}> `;
    },
    html(token: Tokens.HTML | Tokens.Tag): string | false {
      return mode === 'escape' ? escapeHtml(token.text) : false;
    },
    link(token: Tokens.Link): string | false {
      if (mode !== 'escape' || plainlySafeUrl(token.href)) return false;
      return this.parser.parseInline(token.tokens);
    },
    image(token: Tokens.Image): string | false {
      // An image from elsewhere would tell its server when and where the note is read.
      if (plainlySafeUrl(token.href) && !isLocalImageSrc(token.href)) return remoteImageHtml(token.href, token.text);
      if (mode !== 'escape' || plainlySafeUrl(token.href)) return false;
      return escapeHtml(token.text);
    },
  },
});

function needsSanitising(tokens: Token[]): boolean {
  let needed = false;
  markdown.walkTokens(tokens, (t) => {
    if (t.type === 'html') needed = true;
    else if ((t.type === 'link' || t.type === 'image') && !plainlySafeUrl((t as Tokens.Link).href)) needed = true;
  });
  return needed;
}

function randomToken(): string {
  const bytes = new Uint32Array(2);
  globalThis.crypto.getRandomValues(bytes);
  return bytes[0].toString(36) + bytes[1].toString(36);
}

/** The escaped text of a body, in pieces cut at line ends where there are any. */
export function plainNote(body: string): RenderedNote {
  const chunks: string[] = [];
  let start = 0;
  while (start < body.length || chunks.length === 0) {
    let end = Math.min(body.length, start + CHUNK_SIZE);
    if (end < body.length) {
      const lineEnd = body.lastIndexOf('\n', end);
      if (lineEnd > start) end = lineEnd + 1;
      // never cut a surrogate pair in two
      else if (/[\ud800-\udbff]/.test(body[end - 1])) end--;
    }
    chunks.push(`<pre>${escapeHtml(body.slice(start, end))}</pre>`);
    start = end;
  }
  return { chunks, raw: false, owner: '', plain: true };
}

/**
 * Renders a body to HTML pieces. `deferSanitising`: raw HTML is kept in the output for the
 * page to sanitise (a worker has no DOM to do it with); otherwise it is sanitised here, or
 * escaped where no DOM is at hand.
 */
export function renderNoteParts(body: string, deferSanitising = false): RenderedNote {
  if (typeof body !== 'string') body = '';
  if (plainTextReason(body) !== null) return plainNote(body);
  try {
    const tokens = lex(body);
    const raw = needsSanitising(tokens);
    mode = !raw ? 'plain' : deferSanitising || canSanitise() ? 'purify' : 'escape';
    renderNumbers = new Map(collectTasks(tokens, 0, []).map((t, i) => [t.checkbox, i]));
    renderOwner = randomToken();
    const chunks: string[] = [];
    let piece = '';
    for (const token of tokens) {
      const html = markdown.parser([token]);
      if (html.length > MAX_BLOCK_SIZE) return plainNote(body);
      piece += html;
      if (piece.length >= CHUNK_SIZE) {
        chunks.push(piece);
        piece = '';
      }
    }
    if (piece || chunks.length === 0) chunks.push(piece);
    const purify = mode === 'purify';
    const rendered = { chunks, raw: purify, owner: renderOwner, plain: false };
    if (purify && !deferSanitising) return { ...rendered, chunks: chunks.map((c) => sanitiseNoteHtml(c, renderOwner)), raw: false };
    return rendered;
  } catch (e) {
    // Whatever the parser trips over, the note is still shown, as plain text.
    console.warn('не удалось показать заметку как Markdown:', e);
    return plainNote(body);
  } finally {
    renderNumbers = new Map();
    mode = 'plain';
  }
}

/** One piece ready for the page: sanitised when it still holds raw HTML, wrapped when one of several. */
export function chunkHtml(note: RenderedNote, i: number): string {
  const html = note.raw ? sanitiseNoteHtml(note.chunks[i], note.owner) : note.chunks[i];
  return note.chunks.length > 1 ? `<div class="${CHUNK_CLASS}">${html}</div>` : html;
}

// Views redraw far more often than the text changes (toasts, collapsing, focus), so the last
// few results are kept. The output depends on the body alone.
const RECENT = 4;
const recent = new Map<string, string>();

/**
 * HTML for the preview's inner HTML: sanitised, with task checkboxes numbered from 0. Renders
 * on the calling thread; the views use the worker-backed `showNoteBody` instead. Raw HTML in
 * the body shows as escaped text until the sanitiser is loaded (`loadSanitiser`).
 */
export function renderNoteHtml(body: string): string {
  if (typeof body !== 'string') body = '';
  const hit = recent.get(body);
  if (hit !== undefined) {
    recent.delete(body);
    recent.set(body, hit);
    return hit;
  }
  // With a DOM the raw HTML is left to chunkHtml, so that the note says whether it held any.
  const note = renderNoteParts(body, canSanitise());
  const html = note.chunks.map((_, i) => chunkHtml(note, i)).join('');
  // Raw HTML escaped only for want of the sanitiser is not kept: it is shown properly once
  // loaded. Notes without raw HTML are kept as ever.
  if (note.raw && !sanitiserLoaded()) return html;
  recent.set(body, html);
  if (recent.size > RECENT) recent.delete(recent.keys().next().value as string);
  return html;
}
