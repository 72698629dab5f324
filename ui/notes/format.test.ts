// Toolbar transforms: wrap/unwrap inline markers, line prefixes and code fields/blocks.
import { describe, expect, it } from 'vitest';
import { toggleCodeFormat, toggleInlineMarkers, toggleLinePrefix } from './format';
import type { TextEdit } from './format';

/** Applies a transform to a text whose selection is written as «…» (caret: a lone «»). */
function run(marked: string, f: (text: string, start: number, end: number) => TextEdit): string {
  const start = marked.indexOf('«');
  const end = marked.indexOf('»') - 1;
  const text = marked.replace('«', '').replace('»', '');
  const r = f(text, start, end);
  expect(r.start).toBeLessThanOrEqual(r.end);
  return r.text.slice(0, r.start) + '«' + r.text.slice(r.start, r.end) + '»' + r.text.slice(r.end);
}

const bold = (t: string, s: number, e: number) => toggleInlineMarkers(t, s, e, '**');
const italic = (t: string, s: number, e: number) => toggleInlineMarkers(t, s, e, '*');
const under = (t: string, s: number, e: number) => toggleInlineMarkers(t, s, e, '<u>', '</u>');
const strike = (t: string, s: number, e: number) => toggleInlineMarkers(t, s, e, '~~');
const list = (t: string, s: number, e: number) => toggleLinePrefix(t, s, e, '- ');
const check = (t: string, s: number, e: number) => toggleLinePrefix(t, s, e, '- [ ] ');

describe('toggleInlineMarkers', () => {
  it('wraps the worked example: 10 units, 2–5, "**" → 14 units, 4–7', () => {
    const r = toggleInlineMarkers('0123456789', 2, 5, '**');
    expect(r).toEqual({ text: '01**234**56789', start: 4, end: 7 });
    expect(r.text).toHaveLength(14);
    expect(r.text.slice(r.start, r.end)).toBe('234');
  });

  it.each([
    ['bold on a word', 'a «слово» b', bold, 'a **«слово»** b'],
    ['bold again unwraps outside', 'a **«слово»** b', bold, 'a «слово» b'],
    ['bold on a selection with the markers unwraps inside', 'a «**слово**» b', bold, 'a «слово» b'],
    ['italic over "**…**" takes one star each side', 'a «**слово**» b', italic, 'a «*слово*» b'],
    ['underline wraps', 'x «y» z', under, 'x <u>«y»</u> z'],
    ['underline unwraps just outside', 'x <u>«y»</u> z', under, 'x «y» z'],
    ['underline unwraps inside', 'x «<u>y</u>» z', under, 'x «y» z'],
    ['underline with markers not at the ends wraps', 'x «a<u>y</u>» z', under, 'x <u>«a<u>y</u>»</u> z'],
    ['caret between "~~" and "~~" removes them', 'a ~~«»~~ b', strike, 'a «» b'],
    ['caret elsewhere inserts a pair', 'a «» b', strike, 'a ~~«»~~ b'],
    ['selection too short for both markers wraps', '«**»', bold, '**«**»**'],
    ['selection of exactly both markers unwraps to empty', '«****»', bold, '«»'],
    ['at the text ends', '«всё»', bold, '**«всё»**'],
  ])('%s', (_, input, f, expected) => {
    expect(run(input, f)).toBe(expected);
  });

  it('counts in UTF-16 units', () => {
    expect(toggleInlineMarkers('😀😀', 2, 4, '*')).toEqual({ text: '😀*😀*', start: 3, end: 5 });
  });
});

describe('toggleLinePrefix', () => {
  it.each([
    ['checklist over three lines, middle blank', '«a\n\nb»', check, '«- [ ] a\n\n- [ ] b»'],
    ['checklist again removes both', '«- [ ] a\n\n- [ ] b»', check, '«a\n\nb»'],
    ['mixed lines: all non-blank prefixed, some twice', '«- [ ] a\nb»', check, '«- [ ] - [ ] a\n- [ ] b»'],
    ['caret at start of an empty first line', '«»\nтекст', list, '«»\nтекст'],
    ['removing takes the indentation too', '«   - a»', list, '«a»'],
    ['adding goes before the indentation', '  a«»', list, '«-   a»'],
    ['block runs from line start to line end', 'x\nab«c\nd»e\ny', list, 'x\n«- abc\n- de»\ny'],
    ['selection ending right after an LF takes that line in', '«a\n»b\nc', list, '«- a\n- b»\nc'],
    ['"- [x] " does not match "- [ ] "', '«- [x] a»', check, '«- [ ] - [x] a»'],
    ['"- [ ] " matches "- "', '«- [ ] a\n- [x] b»', list, '«[ ] a\n[x] b»'],
    ['blank lines only: nothing changes', 'a\n«  \n»\nb', list, 'a\n«  \n»\nb'],
    ['LF at the very start with caret 0', '«»\na', list, '«»\na'],
  ])('%s', (_, input, f, expected) => {
    expect(run(input, f)).toBe(expected);
  });

  it('takes the prefix literally', () => {
    expect(toggleLinePrefix('a.b', 0, 0, '.*').text).toBe('.*a.b');
    expect(toggleLinePrefix('.*a.b', 0, 0, '.*').text).toBe('a.b');
  });
});

describe('toggleCodeFormat', () => {
  it.each([
    ['part of one line becomes a field', 'возьми «ключ» тут', 'возьми `«ключ»` тут'],
    ['a field again stops being one', 'возьми `«ключ»` тут', 'возьми «ключ» тут'],
    ['caret inserts a pair of backticks', 'a«»', 'a`«»`'],
    ['two whole lines get fences without extra breaks', 'x\n«a\nb»\ny', 'x\n```\n«a\nb»\n```\ny'],
    ['mid-line to mid-line breaks both lines', 'xa«a\nb»by', 'xa\n```\n«a\nb»\n```\nby'],
    ['whole text', '«a\nb»', '```\n«a\nb»\n```'],
    ['selection ending with an LF leaves an empty line', '«a\n»b', '```\n«a\n»\n```\nb'],
    ['a whole fenced block gives back the bare lines', 'x\n«```\na\nb\n```»\ny', 'x\n«a\nb»\ny'],
    ['whitespace outside the fences goes with them', '«  ```\na\n```\n»', '«a»'],
    ['info string stays as the first line', '«```js\na\n```»', '«js\na»'],
    ['a trimmed selection of exactly six backticks wraps', '«``````\n»x', '```\n«``````\n»\n```\nx'],
    ['two fence lines with nothing between unwrap to nothing', 'a\n«```\n```»', 'a\n«»'],
  ])('%s', (_, input, expected) => {
    expect(run(input, toggleCodeFormat)).toBe(expected);
  });
});

describe('selections outside the text', () => {
  it('are pulled into it', () => {
    expect(toggleInlineMarkers('ab', 5, 9, '*')).toEqual({ text: 'ab**', start: 3, end: 3 });
    expect(toggleInlineMarkers('ab', 2, 1, '*')).toEqual({ text: 'ab**', start: 3, end: 3 });
    expect(toggleLinePrefix('ab', -3, 1, '- ')).toEqual({ text: '- ab', start: 0, end: 4 });
  });
});
