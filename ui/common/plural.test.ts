import { describe, expect, it } from 'vitest';
import { NOTES, NOTES_OBJECT, plural, pluralCategory } from './plural';

describe('pluralCategory', () => {
  const table: Array<[number, 'one' | 'few' | 'many']> = [
    [0, 'many'],
    [1, 'one'],
    [2, 'few'],
    [3, 'few'],
    [4, 'few'],
    [5, 'many'],
    [9, 'many'],
    [10, 'many'],
    [11, 'many'],
    [12, 'many'],
    [13, 'many'],
    [14, 'many'],
    [15, 'many'],
    [20, 'many'],
    [21, 'one'],
    [22, 'few'],
    [24, 'few'],
    [25, 'many'],
    [100, 'many'],
    [101, 'one'],
    [104, 'few'],
    [111, 'many'],
    [112, 'many'],
    [114, 'many'],
    [121, 'one'],
    [1001, 'one'],
    [1011, 'many'],
    [10_000, 'many'],
  ];
  it.each(table)('%i → %s', (n, category) => {
    expect(pluralCategory(n)).toBe(category);
  });
});

describe('plural', () => {
  const table: Array<[number, string]> = [
    [1, 'Удалить навсегда 1 заметку?'],
    [3, 'Удалить навсегда 3 заметки?'],
    [5, 'Удалить навсегда 5 заметок?'],
    [11, 'Удалить навсегда 11 заметок?'],
    [21, 'Удалить навсегда 21 заметку?'],
  ];
  it.each(table)('%i in the object form', (n, text) => {
    expect(`Удалить навсегда ${n} ${plural(n, NOTES_OBJECT)}?`).toBe(text);
  });

  it('picks the nominative forms', () => {
    expect([1, 2, 5, 12, 22].map((n) => `${n} ${plural(n, NOTES)}`)).toEqual([
      '1 заметка',
      '2 заметки',
      '5 заметок',
      '12 заметок',
      '22 заметки',
    ]);
  });
});
