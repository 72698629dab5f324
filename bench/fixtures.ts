// Deterministic note collections for the notes benchmarks (the same data in Node and Chromium).
import type { Note } from '../ui/notes/note';
import { deriveTitle, extractTags } from '../ui/notes/text';

let seed = 42;
const rnd = () => (seed = (seed * 1103515245 + 12345) >>> 0) / 2 ** 32;
const pick = <T>(xs: readonly T[]) => xs[Math.floor(rnd() * xs.length)];

const WORDS = (
  'молоко хлеб встреча отчёт проект ёлка задача звонок письмо счёт ремонт поездка книга фильм ' +
  'идея список код сервер релиз тест план неделя месяц утро вечер дом работа семья друзья ' +
  'alpha beta deploy review merge branch issue build docs api'
).split(' ');
const TAGS = Array.from({ length: 300 }, (_, i) => `${pick(WORDS)}${i % 37}`);

function line(): string {
  const r = rnd();
  const words = Array.from({ length: 4 + Math.floor(rnd() * 10) }, () => pick(WORDS)).join(' ');
  if (r < 0.2) return `- [${rnd() < 0.4 ? 'x' : ' '}] ${words}`;
  if (r < 0.25) return `  - [ ] ${words}`;
  if (r < 0.3) return `## ${words}`;
  if (r < 0.35) return `\`${pick(WORDS)}\` ${words} [ссылка](https://пример.рф/${pick(WORDS)})`;
  if (r < 0.37) return '```\n' + words + '\n```';
  if (r < 0.47) return `#${pick(TAGS)} #${pick(TAGS)} ${words}`;
  if (r < 0.5) return `> **${words}**`;
  return words;
}

const utf8 = new TextEncoder();

/** A body of about `bytes` UTF-8 bytes. */
export function makeBody(bytes: number): string {
  const lines = [`# ${pick(WORDS)} ${pick(WORDS)}`];
  let size = 0;
  while (size < bytes) {
    const l = line();
    lines.push(l);
    size += utf8.encode(l).length + 1;
  }
  return lines.join('\n');
}

/** `count` records of 1–3 KB bodies; a few pinned, a few deleted, some with equal times. */
export function makeNotes(count: number): Note[] {
  return Array.from({ length: count }, (_, i) => {
    const body = makeBody(1024 + rnd() * 2048);
    const t = 1_700_000_000_000 + Math.floor(rnd() * 1e9);
    return {
      id: `${i.toString(16).padStart(8, '0')}-0000-4000-8000-000000000000`,
      title: deriveTitle(body),
      body,
      tags: extractTags(body),
      pinned: rnd() < 0.05,
      createdAt: t,
      updatedAt: rnd() < 0.1 ? 1_700_000_000_000 : t,
      deletedAt: rnd() < 0.05 ? t : null,
    };
  });
}

/** The query typed one keystroke at a time, as the panel's search field sees it. */
const QUERY = 'встреча отчёт';
export const TYPED = Array.from({ length: QUERY.length }, (_, i) => QUERY.slice(0, i + 1)).filter(
  (q) => !q.endsWith(' '),
);
