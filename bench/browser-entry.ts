// Runs the notes benchmarks inside a real browser page; bundled and driven by notes-browser.mjs.
import { renderNoteHtml, toggleTaskItem } from '../ui/notes/markdown';
import { liveInListOrder } from '../ui/notes/store';
import { searchNotes, tagStats } from '../ui/notes/text';
import { makeBody, makeNotes, TYPED } from './fixtures';

interface Figure {
  name: string;
  runs: number;
  mean: number;
  median: number;
  min: number;
  max: number;
}

function measure(name: string, runs: number, f: (i: number) => void): Figure {
  for (let i = 0; i < 3; i++) f(i); // warm the JIT and the per-note caches
  const times: number[] = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    f(i);
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  const mean = times.reduce((a, b) => a + b, 0) / runs;
  return { name, runs, mean, median: times[Math.floor(runs / 2)], min: times[0], max: times[runs - 1] };
}

(window as any).runNotesBench = (): Figure[] => {
  const notes = makeNotes(10_000);
  const big = makeBody(50 * 1024);
  const boxes = (big.match(/^\s*[-*] \[[ xX]\] \S/gm) ?? []).length;
  const records = [...notes].sort((a, b) => (a.id < b.id ? -1 : 1));
  const out: Figure[] = [];
  out.push(measure('first search after loading (every haystack lower-cased)', 3, () => {
    searchNotes(notes.map((n) => ({ ...n })), 'встреча');
  }));
  out.push(measure('per keystroke: searchNotes + tagStats, typing "встреча отчёт"', 60, (i) => {
    searchNotes(notes, TYPED[i % TYPED.length]);
    tagStats(notes);
  }));
  out.push(measure('redraw with the same query: searchNotes + tagStats', 30, () => {
    searchNotes(notes, 'встреча отчёт');
    tagStats(notes);
  }));
  out.push(measure('query that matches nothing: searchNotes + tagStats', 30, () => {
    searchNotes(notes, 'ничего такого');
    tagStats(notes);
  }));
  out.push(measure('tagStats alone', 30, () => tagStats(notes)));
  let edits = 0; // a new body every call, as after each keystroke in the editor
  out.push(measure(`renderNoteHtml after an edit, 50 KB note (${boxes} task items)`, 30, () => renderNoteHtml(`${big}\n${edits++}`)));
  out.push(measure('renderNoteHtml after an edit, same note with one <u> (sanitised)', 30, () => renderNoteHtml(`<u>подчёркнуто</u>\n${big}\n${edits++}`)));
  out.push(measure('renderNoteHtml, redraw of the same 50 KB body', 30, () => renderNoteHtml(big)));
  out.push(measure('toggleTaskItem, 50 KB note (a box near the end)', 30, () => toggleTaskItem(big, boxes - 2)));
  out.push(measure('list order of 10 000 records', 30, () => liveInListOrder(records)));
  return out;
};
