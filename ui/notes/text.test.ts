// Derived note data: titles, tags, search, tag chips, snippets, checklist counter, relative time.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Note } from './note';
import {
  checklistProgress,
  deriveTitle,
  extractTags,
  noteSnippet,
  relativeTime,
  relativeTimeChangesAt,
  searchNotes,
  tagStats,
  withBody,
} from './text';

// Local dates below are Moscow dates (no daylight saving); Node re-reads TZ when it is assigned.
process.env.TZ = 'Europe/Moscow';

function note(id: string, body: string, extra: Partial<Note> = {}): Note {
  return withBody(
    { id, title: '', body: '', tags: [], pinned: false, createdAt: 0, updatedAt: 0, deletedAt: null, ...extra },
    body,
  );
}

describe('deriveTitle', () => {
  it.each([
    ['empty body', '', ''],
    ['blank lines only', '  \n\t\n\u00a0\u3000', ''],
    ['heading marks and the space after them', '# Покупки\nмолоко', 'Покупки'],
    ['six marks', '###### шесть', 'шесть'],
    ['seven marks keep one', '####### семь', '# семь'],
    ['marks without a space', '##слитно', 'слитно'],
    ['leading spaces keep the marks', '  # не заголовок', '# не заголовок'],
    ['first non-blank line wins', '\n   \n  вторая строка  \nтретья', 'вторая строка'],
    ['checklist marker', '- [ ] купить хлеб', 'купить хлеб'],
    ['ticked checklist marker with star', '* [X]   готово', 'готово'],
    ['heading then checklist marker', '## - [x] дело', 'дело'],
    ['a tag line loses its #', '#работа\nтекст', 'работа'],
    ['CR stays part of the line and is trimmed', 'строка\r\nдальше', 'строка'],
  ])('%s', (_, body, title) => {
    expect(deriveTitle(body)).toBe(title);
  });

  it('cuts at 120 code units, mid-word and mid-pair if need be', () => {
    const long = 'слово'.repeat(30); // 150 units
    expect(deriveTitle(long)).toBe(long.slice(0, 120));
    const astral = 'a' + '😀'.repeat(70); // 141 units; unit 120 is half of a pair
    expect(deriveTitle(astral)).toHaveLength(120);
    expect(deriveTitle(astral)).toBe(astral.slice(0, 120));
  });
});

describe('extractTags', () => {
  it.each([
    ['empty', '', []],
    ['at start and after whitespace', '#один два\n#три\tx #четыре', ['один', 'три', 'четыре']],
    ['not after a non-whitespace character', 'a#нет x.#нет (#нет', []],
    ['"##" yields nothing', '##заголовок', []],
    ['heading line yields nothing', '# Заголовок', []],
    ['case folds to one tag', '#Тег #ТЕГ #тег', ['тег']],
    ['underscore, hyphen and digits', '#a_b-c9 #2026', ['2026', 'a_b-c9']],
    ['punctuation ends the run', '#важно! #срочно,', ['важно', 'срочно']],
    ['inside code too', '`#код`\n```\n#блок\n```', ['блок']],
    ['after NBSP (whitespace)', 'x\u00a0#нбсп', ['нбсп']],
    ['code-unit order, not collation', '#ёж #ель #Яма #abc #Zed', ['abc', 'zed', 'ель', 'яма', 'ёж']],
  ])('%s', (_, body, tags) => {
    expect(extractTags(body)).toEqual(tags);
  });

  it('takes the first 32 characters of a longer run and nothing of the rest', () => {
    const run = 'АбВгДеЖзИк'.repeat(4); // 40 letters
    expect(extractTags(`#${run}`)).toEqual([run.slice(0, 32).toLowerCase()]);
  });

  it('applies the 32 limit before lower-casing (İ lower-cases to two units)', () => {
    const run = 'İ'.repeat(32);
    const [tag] = extractTags(`#${run}`);
    expect(tag).toBe(run.toLowerCase());
    expect(tag.length).toBe(64);
  });
});

describe('withBody', () => {
  it('derives title and tags, stamps updatedAt and keeps the rest', () => {
    vi.useFakeTimers();
    vi.setSystemTime(5_000);
    const base: Note = {
      id: 'x', title: 'old', body: 'old', tags: ['old'], pinned: true, createdAt: 1, updatedAt: 2, deletedAt: null,
    };
    const next = withBody(base, '# Новый #Тег\nтекст');
    expect(next).toEqual({
      id: 'x', title: 'Новый #Тег', body: '# Новый #Тег\nтекст', tags: ['тег'], pinned: true,
      createdAt: 1, updatedAt: 5_000, deletedAt: null,
    });
    expect(base.body).toBe('old');
    vi.setSystemTime(6_000);
    expect(withBody(next, next.body).updatedAt).toBe(6_000);
    vi.useRealTimers();
  });
});

describe('searchNotes', () => {
  const notes = [
    note('1', 'Покупки\nмолоко и хлеб #дом'),
    note('2', 'Работа\nотчёт к пятнице #работа'),
    note('3', 'Ёлка\nукрасить #дом #праздник'),
  ];
  const ids = (list: Note[]) => list.map((n) => n.id);

  it.each([
    ['empty query', '', null, ['1', '2', '3']],
    ['spaces only', '   \t ', null, ['1', '2', '3']],
    ['title match', 'покупки', null, ['1']],
    ['case-insensitive', 'МОЛОКО', null, ['1']],
    ['two terms in any order', 'хлеб молоко', null, ['1']],
    ['every term must occur', 'хлеб отчёт', null, []],
    ['substring, no word boundaries', 'лок', null, ['1']],
    ['no folding of ё to е', 'елка', null, []],
    ['term across title and body needs the LF', 'покупкимолоко', null, []],
    ['tag filter with empty query', '', 'дом', ['1', '3']],
    ['tag filter and query', 'украсить', 'дом', ['3']],
    ['tag filter leaves out a note that matches the query', 'отчёт', 'дом', []],
    ['empty tag means no filter', 'отчёт', '', ['2']],
  ])('%s', (_, query, tag, expected) => {
    expect(ids(searchNotes(notes, query, tag))).toEqual(expected);
  });

  it('keeps the given order and searches a changed record by its current text', () => {
    const reversed = [...notes].reverse();
    expect(ids(searchNotes(reversed, 'дом'))).toEqual(['3', '1']);
    const n = note('4', 'первый текст');
    expect(searchNotes([n], 'первый')).toHaveLength(1);
    // a caller that mutates a record in place must not see stale results
    n.title = 'второй';
    n.body = 'второй текст';
    expect(searchNotes([n], 'первый')).toHaveLength(0);
    expect(searchNotes([n], 'второй')).toHaveLength(1);
  });
});

describe('tagStats', () => {
  const withTags = (tags: string[]) => ({ ...note('t', ''), tags });

  it('counts notes per tag, most used first', () => {
    const stats = tagStats([withTags(['a', 'b']), withTags(['b']), withTags(['c', 'b']), withTags(['c'])], 'ru');
    expect(stats).toEqual([
      { tag: 'b', count: 3 },
      { tag: 'c', count: 2 },
      { tag: 'a', count: 1 },
    ]);
  });

  it.each([
    ['е before ё', ['ё', 'е'], ['е', 'ё']],
    ['lower before upper', ['Е', 'е'], ['е', 'Е']],
    ['Cyrillic before Latin in Russian', ['a', 'ж'], ['ж', 'a']],
    ['ё between е and ж, unlike code units', ['ж', 'ё', 'е'], ['е', 'ё', 'ж']],
  ])('equal counts follow the collation: %s', (_, tags, expected) => {
    expect(tagStats(tags.map((t) => withTags([t])), 'ru').map((s) => s.tag)).toEqual(expected);
  });

  it('collates with the default locale when none is given', () => {
    const tags = ['b', 'a', 'B'];
    const expected = [...tags].sort(new Intl.Collator().compare);
    expect(tagStats(tags.map((t) => withTags([t]))).map((s) => s.tag)).toEqual(expected);
  });

  it('gives nothing for no notes or notes without tags', () => {
    expect(tagStats([])).toEqual([]);
    expect(tagStats([note('1', 'без тегов')])).toEqual([]);
  });
});

describe('noteSnippet', () => {
  it.each([
    ['empty', '', ''],
    ['title only', '# Заголовок', ''],
    ['lines after the title joined', 'Заголовок\nпервая\nвторая', 'первая вторая'],
    ['blank lines before the title are skipped', '\n\nЗаголовок\nтекст', 'текст'],
    ['heading marks at the start of a line', 'T\n## Раздел\nтекст', 'Раздел текст'],
    ['checklist markers anywhere', 'T\n- [ ] раз\n* [x] два - [X]три', 'раз два три'],
    ['emphasis and quote marks', 'T\n> **жирный** _курсив_ `код` #тег', 'жирный курсив код тег'],
    ['whitespace runs collapse', 'T\n  a \t\u00a0 b  ', 'a b'],
    ['heading marks after CR count as a line start', 'T\nx\r## y', 'x y'],
    ['plus bullets stay', 'T\n+ [ ] пункт', '+ [ ] пункт'],
  ])('%s', (_, body, snippet) => {
    expect(noteSnippet(body)).toBe(snippet);
  });

  it('keeps the first 90 code units', () => {
    const s = noteSnippet('T\n' + 'абвгд '.repeat(40));
    expect(s).toHaveLength(90);
    expect(s).toBe(('абвгд '.repeat(40)).slice(0, 90));
  });

  // A long note is cleaned only as far as the snippet needs: whatever the text and wherever the
  // prefix is cut (a checklist mark in two, a whitespace run, a heading after CR, a surrogate
  // pair), the snippet must be the one cleaning the whole text gives.
  it('a long note gives the snippet of its whole text', () => {
    const whole = (body: string): string => {
      const lines = body.split('\n');
      const titleAt = lines.findIndex((l) => !/^\s*$/.test(l));
      return (titleAt === -1 ? lines : lines.slice(titleAt + 1))
        .join(' ')
        .replace(/^#{1,6}\s*/gm, '')
        .replace(/[-*]\s*\[[ xX]\]\s*/g, '')
        .replace(/[*_`>#]/g, '')
        .replace(/\s+/g, ' ')
        .trim()
        .slice(0, 90);
    };
    const pieces = ['-', '*', '[', ']', ' ', ' ', 'x', 'X', '#', '##', '\n', '\n', '\r', '\t', '`', '>', '_', 'a', 'б', '😀',
      '- [ ] ', '* [x]', '\n## ', '      '];
    let seed = 7;
    const rnd = (n: number) => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) % n;
    for (let i = 0; i < 1500; i++) {
      // Mostly marks (so the prefix must grow), sometimes mostly text.
      const marks = rnd(3) > 0;
      let body = '';
      for (let n = 1000 + rnd(5000); body.length < n; )
        body += marks ? pieces[rnd(pieces.length)] : rnd(8) === 0 ? pieces[rnd(pieces.length)] : 'слово ';
      expect(noteSnippet(body), JSON.stringify(body.slice(0, 200))).toBe(whole(body));
    }
    // The snippet's end right where a checklist mark is cut (the prefix is 2048 long), at every
    // offset into the mark.
    for (let kept = 84; kept <= 92; kept++)
      for (let shift = 0; shift <= 8; shift++) {
        const body = 'T\n' + 'a'.repeat(kept) + ' '.repeat(2051 - kept - shift) + '- [x] ' + 'b'.repeat(300);
        expect(noteSnippet(body), `${kept} ${shift}`).toBe(whole(body));
      }
  });
});

describe('checklistProgress', () => {
  it.each([
    ['no checklist', 'просто текст\n- пункт', null],
    ['empty', '', null],
    ['open and done', '- [ ] a\n- [x] b\n- [X] c', { done: 2, total: 3 }],
    ['star bullets', '* [x] a\n* [ ] b', { done: 1, total: 2 }],
    ['plus and numbered do not count', '+ [x] a\n1. [ ] b\n- [ ] c', { done: 0, total: 1 }],
    ['inside a fenced code block', '```\n- [x] a\n- [ ] b\n```', { done: 1, total: 2 }],
    ['marker alone counts, indented too', '- [ ]\n    -[x]', { done: 1, total: 2 }],
    ['space inside the brackets matters', '- [] a\n- [  ] b', null],
    ['not in the middle of a line', 'текст - [ ] a', null],
  ])('%s', (_, body, expected) => {
    expect(checklistProgress(body)).toEqual(expected);
  });
});

describe('relativeTime', () => {
  afterEach(() => {
    vi.useRealTimers();
  });
  // 2026-03-15 12:00 local time
  const now = new Date(2026, 2, 15, 12, 0, 0).getTime();
  const at = (elapsed: number) => {
    vi.useFakeTimers();
    vi.setSystemTime(now);
    return relativeTime(now - elapsed);
  };

  it.each([
    ['in the future', -3_600_000, 'только что'],
    ['now', 0, 'только что'],
    ['29 999 ms', 29_999, 'только что'],
    ['30 000 ms', 30_000, '1 мин назад'],
    ['59 min 29.999 s', 3_569_999, '59 мин назад'],
    ['59 min 30 s', 3_570_000, '1 ч назад'],
    ['89 min 29.999 s', 5_369_999, '1 ч назад'],
    ['89 min 30 s', 5_370_000, '2 ч назад'],
    ['149 min 29 s', 8_969_000, '2 ч назад'],
    ['23 h 29 min 29.999 s', 84_569_999, '23 ч назад'],
  ])('%s ago', (_, elapsed, text) => {
    expect(at(elapsed)).toBe(text);
  });

  it('yesterday at 23:00 shows hours until 23 h 29 min 30 s, then "вчера"', () => {
    vi.useFakeTimers();
    const t = new Date(2026, 2, 14, 23, 0, 0).getTime();
    vi.setSystemTime(t + 84_569_999);
    expect(relativeTime(t)).toBe('23 ч назад');
    vi.setSystemTime(t + 84_570_000);
    expect(relativeTime(t)).toBe('вчера');
  });

  it.each([
    ['two days ago', new Date(2026, 2, 13, 12, 0).getTime(), '13 мар.'],
    ['yesterday early morning', new Date(2026, 2, 14, 0, 0).getTime(), 'вчера'],
    ['earlier this year', new Date(2026, 0, 3, 9, 0).getTime(), '3 янв.'],
    ['31 December of last year', new Date(2025, 11, 31, 10, 0).getTime(), '31 дек. 2025 г.'],
  ])('%s', (_, t, text) => {
    vi.useFakeTimers();
    vi.setSystemTime(now);
    expect(relativeTime(t)).toBe(text);
  });

  it('31 December is "вчера" on the 1st of January, and dated with the year later', () => {
    vi.useFakeTimers();
    const t = new Date(2025, 11, 31, 10, 0).getTime();
    vi.setSystemTime(new Date(2026, 0, 1, 12, 0));
    expect(relativeTime(t)).toBe('вчера');
    vi.setSystemTime(new Date(2026, 0, 2, 12, 0));
    expect(relativeTime(t)).toBe('31 дек. 2025 г.');
  });

  it('the day boundary is local (Moscow), not UTC', () => {
    vi.useFakeTimers();
    // 01:00 Moscow on the 15th is 22:00 UTC on the 14th
    vi.setSystemTime(new Date(2026, 2, 15, 1, 0));
    expect(relativeTime(new Date(2026, 2, 14, 0, 30).getTime())).toBe('вчера');
    expect(relativeTime(new Date(2026, 2, 13, 23, 30).getTime())).toBe('13 мар.');
  });

  it('survives a time that is not a number', () => {
    expect(() => relativeTime(Number.NaN)).not.toThrow();
    expect(() => relativeTime(-Infinity)).not.toThrow();
  });
});

describe('relativeTimeChangesAt', () => {
  const MIN = 60_000;
  const now = new Date(2026, 2, 15, 12, 0, 0).getTime();
  const midnight = new Date(2026, 2, 16).getTime();

  it.each([
    // [case, elapsed at now, when the text changes, counted from the time itself]
    ['in the future', -3_600_000, 0.5 * MIN],
    ['just now', 0, 0.5 * MIN],
    ['29 999 ms', 29_999, 0.5 * MIN],
    ['30 000 ms ("1 мин")', 30_000, 1.5 * MIN],
    ['5 min', 5 * MIN, 5.5 * MIN],
    ['59 min ("59 мин", next "1 ч")', 59 * MIN, 59.5 * MIN],
    ['59 min 30 s ("1 ч")', 59.5 * MIN, 89.5 * MIN],
    ['3 h', 180 * MIN, 209.5 * MIN],
    ['23 h ("23 ч", next the day)', 23 * 60 * MIN, 1409.5 * MIN],
  ])('%s', (_, elapsed, changes) => {
    const t = now - elapsed;
    expect(relativeTimeChangesAt(t, now)).toBe(t + changes);
  });

  it.each([
    ['a day and a half ago', now - 36 * 60 * MIN],
    ['last year', new Date(2025, 5, 1).getTime()],
  ])('%s: the next local midnight', (_, t) => {
    expect(relativeTimeChangesAt(t, now)).toBe(midnight);
  });

  it('never, for a time that is not a number', () => {
    expect(relativeTimeChangesAt(Number.NaN, now)).toBe(Infinity);
    expect(relativeTimeChangesAt(-Infinity, now)).toBe(Infinity);
  });

  it('the text holds until that moment, and (but at midnight) changes there', () => {
    // Times at odd offsets from a clock that moves in uneven steps through two days.
    const start = new Date(2026, 11, 30, 22, 17, 3).getTime();
    const times = [start, start - 17_123, start - 47 * MIN - 5_000, start - 5 * 60 * MIN - 1, start - 26 * 60 * MIN, start + 9_000];
    for (const t of times) {
      let at = start;
      while (at < start + 2 * 24 * 60 * MIN) {
        const due = relativeTimeChangesAt(t, at);
        expect(due).toBeGreaterThan(at);
        const text = relativeTime(t, at);
        expect(relativeTime(t, due - 1)).toBe(text);
        expect(relativeTime(t, at + (due - 1 - at) / 3)).toBe(text);
        if (due !== new Date(new Date(at).setHours(24, 0, 0, 0)).getTime()) expect(relativeTime(t, due)).not.toBe(text);
        at = due;
      }
    }
  });
});

describe('search and tag chips stay exact across repeated calls', () => {
  // What the results must be, computed without any reuse between calls.
  const oracle = (notes: Note[], query: string, tag: string | null) => {
    const terms = query.toLowerCase().split(/\s+/).filter(Boolean);
    return notes
      .filter((n) => !tag || n.tags.includes(tag))
      .filter((n) => terms.every((t) => `${n.title}\n${n.body}`.toLowerCase().includes(t)))
      .map((n) => n.id);
  };

  it('typing on, backing off, switching tags and changing notes in place', () => {
    const notes = [
      note('1', 'Встреча\nотчёт по проекту #работа'),
      note('2', 'Покупки\nмолоко #дом'),
      note('3', 'Встреча с друзьями #дом'),
      note('4', 'отчёт\nквартальный #работа'),
    ];
    const steps: Array<[string, string | null, (() => void)?]> = [
      ['в', null],
      ['вс', null],
      ['встр', null],
      ['встреча', null],
      ['встреча о', null],
      ['встреча отч', null],
      ['встреча отч', null, () => { notes[1].body = 'встреча и отчёт'; }], // body changed in place
      ['встреча отчёт', null],
      ['встреча отчёт', null, () => { notes[2] = note('3', 'Встреча: отчёт готов #дом'); }], // element replaced
      ['встреча отчёт', null],
      ['встреча отчёт', 'дом'],
      ['встреча отчёт', 'дом', () => { notes[0].tags = ['дом']; }], // tags replaced in place
      ['встреча отчёт', 'дом'],
      ['встреча отчёт', 'дом', () => { notes.push(note('5', 'встреча отчёт #дом')); }], // array grows
      ['встреча отчёт', 'дом'],
      ['встреча', 'дом'],
      ['', null],
      ['zzz', null],
      ['zzz', null, () => { notes[3].title = 'zzz'; }], // title changed in place
      ['zzz', null],
    ];
    steps.forEach(([query, tag, change], i) => {
      change?.();
      // the panel hands over a new, re-sorted array whenever its list changes
      const list = i % 3 === 2 ? [...notes].reverse() : notes;
      expect(searchNotes(list, query, tag).map((n) => n.id), `${query} / ${tag}`).toEqual(oracle(list, query, tag));
    });
  });

  it('tag chips follow tags changed in place', () => {
    const a = note('a', '#x #y');
    const b = note('b', '#y');
    expect(tagStats([a, b], 'ru')).toEqual([{ tag: 'y', count: 2 }, { tag: 'x', count: 1 }]);
    a.tags[1] = 'z'; // same array, same length, another tag
    expect(tagStats([a, b], 'ru')).toEqual([{ tag: 'x', count: 1 }, { tag: 'y', count: 1 }, { tag: 'z', count: 1 }]);
    a.tags = ['y'];
    expect(tagStats([a, b], 'ru')).toEqual([{ tag: 'y', count: 2 }]);
  });
});

describe('records with a missing body', () => {
  it('read as empty text instead of failing', () => {
    const missing = undefined as unknown as string;
    expect(deriveTitle(missing)).toBe('');
    expect(extractTags(missing)).toEqual([]);
    expect(noteSnippet(missing)).toBe('');
    expect(checklistProgress(missing)).toBeNull();
  });
});
