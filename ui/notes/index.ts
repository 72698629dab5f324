// The notes domain in one import: record, store, text analysis, Markdown, preview, formatting.
export { byPinnedThenRecent, createNote } from './note';
export type { Note } from './note';
export { broadcastNoteSaved, onNoteSaved, saveFailureReason, store } from './store';
export { NoteSaver } from './saver';
export { merge3, reconcile } from './merge';
export type { NoteStore } from './store';
export {
  checklistProgress,
  deriveTitle,
  extractTags,
  noteSnippet,
  relativeTime,
  searchNotes,
  tagStats,
  withBody,
} from './text';
export type { Progress, TagCount } from './text';
export { renderNoteHtml, toggleTaskItem } from './markdown';
export { copyTargetText, copyText, handlePreviewClick, handlePreviewMouseUp, selectionTextWithin } from './preview';
export type { PreviewContext } from './preview';
export { toggleCodeFormat, toggleInlineMarkers, toggleLinePrefix } from './format';
export type { TextEdit } from './format';
