// Renders a note body to HTML for the preview (GFM, hard line breaks, raw HTML passed through
// and then sanitised) with numbered task checkboxes, and flips a task item by that number.
import DOMPurify from 'dompurify';
import type { Config, DOMPurify as Purifier } from 'dompurify';
import { Marked } from 'marked';
import type { Token, Tokens } from 'marked';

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

// ---- rendering ----------------------------------------------------------------------------

// How the current render keeps the result safe:
// - "plain": no raw HTML and only plainly safe addresses, so the renderer's own output (all
//   text escaped) needs no sanitising pass, which is most of the cost for a long note;
// - "purify": raw HTML or a doubtful address, so the output goes through DOMPurify;
// - "escape": the same, but without a DOM to sanitise with: raw HTML is shown as text and a
//   doubtful address is left out.
type Mode = 'plain' | 'purify' | 'escape';
let mode: Mode = 'plain';

// Our own boxes carry a per-render token so that a "data-cb" written in the note's raw HTML
// is not taken for one of them (a click on it must not tick anything).
const OWNER_ATTR = 'data-cb-owner';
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

const PURIFY_CONFIG: Config = {
  FORBID_TAGS: ['form', 'iframe', 'frame', 'frameset', 'object', 'embed', 'script'],
  FORBID_ATTR: ['action', 'formaction'],
  // Keeps a leading <style> or comment of the note where the parser would drop it.
  FORCE_BODY: true,
};

let purifier: Purifier | null | undefined;

function getPurifier(): Purifier | null {
  if (purifier !== undefined) return purifier;
  // A private instance over the document's window, so these hooks touch no one else's use.
  const made = typeof window === 'undefined' ? null : DOMPurify(window);
  purifier = made?.isSupported ? made : null;
  purifier?.addHook('afterSanitizeAttributes', (node) => {
    if (node.nodeType !== 1) return;
    const el = node as Element;
    if (el.hasAttribute('data-cb') && el.getAttribute(OWNER_ATTR) !== renderOwner) el.removeAttribute('data-cb');
    el.removeAttribute(OWNER_ATTR);
  });
  return purifier;
}

function randomToken(): string {
  const bytes = new Uint32Array(2);
  globalThis.crypto.getRandomValues(bytes);
  return bytes[0].toString(36) + bytes[1].toString(36);
}

// Views redraw far more often than the text changes (toasts, collapsing, focus), so the last
// few results are kept. The output depends on the body alone.
const RECENT = 4;
const recent = new Map<string, string>();

/** HTML for the preview's inner HTML: sanitised, with task checkboxes numbered from 0. */
export function renderNoteHtml(body: string): string {
  if (typeof body !== 'string') body = '';
  const hit = recent.get(body);
  if (hit !== undefined) {
    recent.delete(body);
    recent.set(body, hit);
    return hit;
  }
  const html = render(body);
  recent.set(body, html);
  if (recent.size > RECENT) recent.delete(recent.keys().next().value as string);
  return html;
}

function render(body: string): string {
  try {
    const tokens = lex(body);
    const purify = needsSanitising(tokens) ? getPurifier() : undefined;
    mode = purify === undefined ? 'plain' : purify === null ? 'escape' : 'purify';
    renderNumbers = new Map(collectTasks(tokens, 0, []).map((t, i) => [t.checkbox, i]));
    renderOwner = randomToken();
    const html = markdown.parser(tokens);
    return purify ? purify.sanitize(html, PURIFY_CONFIG) : html;
  } catch (e) {
    // Whatever the parser trips over, the note is still shown, as plain text.
    console.warn('не удалось показать заметку как Markdown:', e);
    return `<pre>${escapeHtml(body)}</pre>`;
  } finally {
    renderNumbers = new Map();
  }
}
