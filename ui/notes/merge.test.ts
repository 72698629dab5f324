// Line merge of two windows' changes, the conflict copy's title, and what a save writes over a
// record someone else stored meanwhile.
import { describe, expect, it } from 'vitest';
import { conflictBody, merge3, reconcile } from './merge';
import type { Note } from './note';
import { deriveTitle, withBody } from './text';

const L = (...lines: string[]) => lines.join('\n');

describe('merge3', () => {
  const base = L('# Дела', '- [ ] A', '- [ ] B', '- [ ] C');
  // [case, mine, theirs, merged or null]
  const table: Array<[string, string, string, string | null]> = [
    ['only mine changed', L('# Дела', '- [x] A', '- [ ] B', '- [ ] C'), base, L('# Дела', '- [x] A', '- [ ] B', '- [ ] C')],
    ['only theirs changed', base, L('# Дела', '- [ ] A', '- [ ] B', '- [ ] C', 'D'), L('# Дела', '- [ ] A', '- [ ] B', '- [ ] C', 'D')],
    [
      'ticks on different lines',
      L('# Дела', '- [x] A', '- [ ] B', '- [ ] C'),
      L('# Дела', '- [ ] A', '- [ ] B', '- [x] C'),
      L('# Дела', '- [x] A', '- [ ] B', '- [x] C'),
    ],
    [
      'a tick here, a line appended there',
      L('# Дела', '- [ ] A', '- [x] B', '- [ ] C'),
      L('# Дела', '- [ ] A', '- [ ] B', '- [ ] C', 'из панели'),
      L('# Дела', '- [ ] A', '- [x] B', '- [ ] C', 'из панели'),
    ],
    [
      'insertions at different places',
      L('начало', '# Дела', '- [ ] A', '- [ ] B', '- [ ] C'),
      L('# Дела', '- [ ] A', '- [ ] B', '- [ ] C', 'конец'),
      L('начало', '# Дела', '- [ ] A', '- [ ] B', '- [ ] C', 'конец'),
    ],
    [
      'adjacent line changes',
      L('# Дела', '- [x] A', '- [ ] B', '- [ ] C'),
      L('# Дела', '- [ ] A', '- [x] B', '- [ ] C'),
      L('# Дела', '- [x] A', '- [x] B', '- [ ] C'),
    ],
    ['a deletion and a change elsewhere', L('# Дела', '- [ ] B', '- [ ] C'), L('# Дела', '- [ ] A', '- [ ] B', '- [x] C'), L('# Дела', '- [ ] B', '- [x] C')],
    ['the same change on both sides', L(base, 'D'), L(base, 'D'), L(base, 'D')],
    ['the same line changed differently', L('# Дела', '- [x] A', '- [ ] B', '- [ ] C'), L('# Дела', '- [ ] A!', '- [ ] B', '- [ ] C'), null],
    ['two different lines appended at the end', L(base, 'из виджета'), L(base, 'из панели'), null],
    ['a deleted line that the other side changed', L('# Дела', '- [ ] B', '- [ ] C'), L('# Дела', '- [x] A', '- [ ] B', '- [ ] C'), null],
    ['everything rewritten on both sides', 'одно', 'другое', null],
  ];
  it.each(table)('%s', (_name, mine, theirs, expected) => {
    expect(merge3(base, mine, theirs)).toBe(expected);
    // The merge does not depend on whose side is whose.
    expect(merge3(base, theirs, mine)).toBe(expected);
  });

  it('keeps a trailing line break and an empty base', () => {
    expect(merge3('a\nb\n', 'a!\nb\n', 'a\nb\nc\n')).toBe('a!\nb\nc\n');
    expect(merge3('', 'x', '')).toBe('x');
    expect(merge3('', 'x', 'y')).toBeNull();
  });
});

describe('conflictBody', () => {
  it.each([
    ['# Покупки\n- молоко', '# Покупки (конфликт)\n- молоко'],
    ['\n\n- [ ] дело', '\n\n- [ ] дело (конфликт)'],
    ['', 'Без названия (конфликт)'],
    ['```\nкод\n```', 'Без названия (конфликт)\n```\nкод\n```'],
  ])('%j', (body, expected) => {
    expect(conflictBody(body)).toBe(expected);
  });

  it('a title cut at its length limit still ends with the mark', () => {
    const long = 'я'.repeat(200);
    expect(deriveTitle(conflictBody(long))).toBe('я'.repeat(120 - ' (конфликт)'.length) + ' (конфликт)');
    expect(conflictBody(long).split('\n')[1]).toBe(long);
  });
});

describe('reconcile', () => {
  const note = (body: string, extra: Partial<Note> = {}): Note => ({
    ...withBody(
      { id: 'n', title: '', body: '', tags: [], pinned: false, createdAt: 1, updatedAt: 1, deletedAt: null },
      body,
    ),
    updatedAt: 100,
    ...extra,
  });
  const newId = () => 'copy';

  it('writes its record over the version it was built on, or where nothing is stored', () => {
    const base = note('a');
    const mine = note('a\nb', { updatedAt: 200 });
    expect(reconcile(base, mine, base, 300, newId)).toEqual({ kind: 'write', record: mine });
    expect(reconcile(undefined, mine, undefined, 300, newId)).toEqual({ kind: 'write', record: mine });
  });

  it('merges a change stored meanwhile, keeping the newer pin of either side', () => {
    const base = note('1\n2\n3');
    const mine = note('1!\n2\n3', { updatedAt: 150 });
    const stored = note('1\n2\n3!', { updatedAt: 400, pinned: true });
    const r = reconcile(base, mine, stored, 300, newId);
    expect(r.kind).toBe('write');
    if (r.kind !== 'write') return;
    expect(r.record).toMatchObject({ id: 'n', body: '1!\n2\n3!', title: '1!', pinned: true });
    // Newer than the stored record, so every window sees it as the latest.
    expect(r.record.updatedAt).toBe(401);
  });

  it('an overlapping change keeps its own text and stores the other as a titled copy', () => {
    const base = note('# План\nA');
    const mine = note('# План\nмоё', { updatedAt: 150 });
    const stored = note('# План\nчужое', { updatedAt: 160 });
    const r = reconcile(base, mine, stored, 300, newId);
    expect(r.kind).toBe('conflict');
    if (r.kind !== 'conflict') return;
    expect(r.record.body).toBe('# План\nмоё');
    expect(r.copy).toMatchObject({ id: 'copy', body: '# План (конфликт)\nчужое', title: 'План (конфликт)', deletedAt: null });
  });

  it('a stored deletion wins: nothing is written', () => {
    const base = note('a');
    expect(reconcile(base, note('b'), note('a', { deletedAt: 5 }), 300, newId)).toEqual({ kind: 'deleted' });
  });
});
