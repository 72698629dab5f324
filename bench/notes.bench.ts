// @vitest-environment jsdom
// Notes domain hot paths at the sizes a heavy user reaches: search and tag chips over 10 000
// notes, rendering a 50 KB note, and ordering 10 000 records for the list. (Node + jsdom; see
// bench/notes-browser.mjs for the same work in Chromium.)
import { Marked } from 'marked';
import { bench, describe } from 'vitest';
import { renderNoteHtml, toggleTaskItem } from '../ui/notes/markdown';
import { liveInListOrder } from '../ui/notes/store';
import { searchNotes, tagStats } from '../ui/notes/text';
import { makeBody, makeNotes, TYPED } from './fixtures';

const notes = makeNotes(10_000);
const bigNote = makeBody(50 * 1024);
const boxes = (bigNote.match(/^\s*[-*] \[[ xX]\] \S/gm) ?? []).length;

describe('search and tag chips over 10 000 notes of 1–3 KB', () => {
  let k = 0;
  bench('per keystroke: searchNotes + tagStats, typing "встреча отчёт"', () => {
    searchNotes(notes, TYPED[k++ % TYPED.length]);
    tagStats(notes);
  });
  bench('redraw with the same query: searchNotes + tagStats', () => {
    searchNotes(notes, 'встреча отчёт');
    tagStats(notes);
  });
  bench('query that matches nothing: searchNotes + tagStats', () => {
    searchNotes(notes, 'ничего такого');
    tagStats(notes);
  });
  bench('first search after loading (every haystack lower-cased)', () => {
    searchNotes(notes.map((n) => ({ ...n })), 'встреча');
  }, { iterations: 5 });
  bench('tagStats alone', () => {
    tagStats(notes);
  });
});

describe(`one 50 KB note (${boxes} task items)`, () => {
  let edit = 0;
  bench('renderNoteHtml after an edit (no raw HTML: no sanitising pass)', () => {
    renderNoteHtml(`${bigNote}\n${edit++}`);
  }, { iterations: 20 });
  bench('renderNoteHtml after an edit, same note with one <u> (sanitised by DOMPurify under jsdom)', () => {
    renderNoteHtml(`<u>подчёркнуто</u>\n${bigNote}\n${edit++}`);
  }, { iterations: 10 });
  bench('renderNoteHtml, redraw of the same body', () => {
    renderNoteHtml(bigNote);
  });
  const plain = new Marked({ gfm: true, breaks: true });
  bench('marked alone, same options (for the split)', () => {
    plain.parse(bigNote);
  }, { iterations: 20 });
  bench('toggleTaskItem (a box near the end)', () => {
    toggleTaskItem(bigNote, boxes - 2);
  }, { iterations: 20 });
});

describe('list order of 10 000 records', () => {
  const records = [...notes].sort((a, b) => (a.id < b.id ? -1 : 1));
  bench('filter deleted + stable sort by pinned, then recent', () => {
    liveInListOrder(records);
  });
});
