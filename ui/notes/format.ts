// Formatting toggles of the widget's toolbar: pure functions from (text, selection) to a new text
// and selection. Positions are UTF-16 offsets as a text area reports them.

/** Result of a transform: the whole new text and the new selection in it. */
export interface TextEdit {
  text: string;
  start: number;
  end: number;
}

// A selection outside the text (a stale one, say) is pulled into it rather than trusted.
function clampSelection(text: string, start: number, end: number): [number, number] {
  const s = Number.isFinite(start) ? Math.min(Math.max(0, Math.trunc(start)), text.length) : 0;
  const e = Number.isFinite(end) ? Math.min(Math.max(s, Math.trunc(end)), text.length) : s;
  return [s, e];
}

/** Wraps the selection in markers, or takes them away when they are already there. */
export function toggleInlineMarkers(
  text: string,
  start: number,
  end: number,
  open: string,
  close: string = open,
): TextEdit {
  [start, end] = clampSelection(text, start, end);
  const before = text.slice(0, start);
  const selected = text.slice(start, end);
  const after = text.slice(end);

  if (selected.length >= open.length + close.length && selected.startsWith(open) && selected.endsWith(close)) {
    const inner = selected.slice(open.length, selected.length - close.length);
    return { text: before + inner + after, start, end: start + inner.length };
  }
  if (before.endsWith(open) && after.startsWith(close)) {
    return {
      text: before.slice(0, before.length - open.length) + selected + after.slice(close.length),
      start: start - open.length,
      end: end - open.length,
    };
  }
  return {
    text: before + open + selected + close + after,
    start: start + open.length,
    end: start + open.length + selected.length,
  };
}

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** Puts a prefix in front of every non-blank line the selection touches, or takes it away. */
export function toggleLinePrefix(text: string, start: number, end: number, prefix: string): TextEdit {
  [start, end] = clampSelection(text, start, end);
  const blockStart = start <= 0 ? 0 : text.lastIndexOf('\n', start - 1) + 1;
  const lf = text.indexOf('\n', end);
  const blockEnd = lf === -1 ? text.length : lf;
  const lines = text.slice(blockStart, blockEnd).split('\n');

  const pattern = new RegExp(`^\\s*${escapeRegExp(prefix)}`);
  const blank = (line: string) => /^\s*$/.test(line);
  const filled = lines.filter((l) => !blank(l));
  const remove = filled.length > 0 && filled.every((l) => pattern.test(l));

  const block = lines
    .map((line) => {
      if (blank(line)) return line;
      return remove ? line.replace(pattern, '') : prefix + line;
    })
    .join('\n');
  return {
    text: text.slice(0, blockStart) + block + text.slice(blockEnd),
    start: blockStart,
    end: blockStart + block.length,
  };
}

const FENCE = '```';

/** A piece of one line becomes an inline field; several lines become a fenced block. */
export function toggleCodeFormat(text: string, start: number, end: number): TextEdit {
  [start, end] = clampSelection(text, start, end);
  const selected = text.slice(start, end);
  if (!selected.includes('\n')) return toggleInlineMarkers(text, start, end, '`');

  const before = text.slice(0, start);
  const after = text.slice(end);
  const trimmed = selected.trim();
  if (trimmed.length > 2 * FENCE.length && trimmed.startsWith(FENCE) && trimmed.endsWith(FENCE)) {
    let inner = trimmed.slice(FENCE.length, trimmed.length - FENCE.length);
    if (inner.startsWith('\n')) inner = inner.slice(1);
    if (inner.endsWith('\n')) inner = inner.slice(0, -1);
    return { text: before + inner + after, start, end: start + inner.length };
  }

  const lead = before === '' || before.endsWith('\n') ? '' : '\n';
  const trail = after === '' || after.startsWith('\n') ? '' : '\n';
  const from = start + lead.length + FENCE.length + 1;
  return {
    text: `${before}${lead}${FENCE}\n${selected}\n${FENCE}${trail}${after}`,
    start: from,
    end: from + selected.length,
  };
}
