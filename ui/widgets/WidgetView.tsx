// The view inside a widget window: one note on a glass card with a bar (collapse, edit, pin,
// close), the rendered note or its editor, and a formatting toolbar.
import type { JSX } from 'preact';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { onBeforeClose, windows, insideApp, type ResizeEdge } from '../shell';
import type { Note } from '../notes/note';
import { broadcastNoteSaved, onNoteSaved, store } from '../notes/store';
import { NoteSaver, RETRY_FIRST_MS, RETRY_MAX_MS, SAVE_DELAY_MS } from '../notes/saver';
import { withBody } from '../notes/text';
import { NoteBody } from '../notes/noteBody';
import { handlePreviewClick, handlePreviewMouseUp } from '../notes/preview';
import type { PreviewContext } from '../notes/preview';
import { toggleCodeFormat, toggleInlineMarkers, toggleLinePrefix } from '../notes/format';
import type { TextEdit } from '../notes/format';
import { loadSettings, onSettingsChanged } from '../common/settings';
import type { Theme } from '../common/settings';
import { applyTheme } from '../common/theme';
import { FrameAfter, typingHere } from '../common/late';
import { bootRecord } from '../common/boot';
import { attachGlass } from './glass';
import {
  closeOwnWindow,
  followWindowGeometry,
  getOwnInnerSize,
  roundOwnCorners,
  setOwnAlwaysOnTop,
  setOwnInnerSize,
} from './ownWindow';
import {
  COLLAPSED_HEIGHT,
  DEFAULT_HEIGHT,
  keepListed,
  loadGeometry,
  saveWindowGeometry,
  setCollapsedFlag,
  setPinnedFlag,
} from './windows';

export const NOTE_SAVE_DELAY_MS = SAVE_DELAY_MS;
export const TOAST_MS = 1400;
export const COLLAPSE_AFTER_COPY_MS = 600;
export const NOTICE_MS = 6000;

const PLACEHOLDER = '- [ ] дело\n\n#тег';

type Transform = (text: string, start: number, end: number) => TextEdit;

const ALL_EDGES: ResizeEdge[] = ['n', 'ne', 'e', 'se', 's', 'sw', 'w', 'nw'];
// A strip keeps its height: only its width changes.
const STRIP_EDGES: ResizeEdge[] = ['e', 'w'];

/**
 * The frame a frameless window lacks: invisible bands along the edges (wider at the corners)
 * with resize cursors. A press hands the resize to the window manager, which also keeps the
 * window's minimum size.
 */
function ResizeBands({ collapsed }: { collapsed: boolean }) {
  if (!insideApp) return null;
  return (
    <>
      {(collapsed ? STRIP_EDGES : ALL_EDGES).map((edge) => (
        <div
          key={edge}
          class={`resize-band resize-${edge}`}
          aria-hidden="true"
          onMouseDown={(ev) => {
            if (ev.button !== 0) return;
            ev.preventDefault();
            ev.stopPropagation();
            windows.startResizeDragging(edge).catch((e) => console.warn('не удалось изменить размер виджета:', e));
          }}
        />
      ))}
    </>
  );
}

interface Tool {
  cls: string;
  title: string;
  content: JSX.Element | string;
  run: Transform;
}

const icon = (children: JSX.Element) => (
  <svg
    width="15"
    height="15"
    viewBox="0 0 15 15"
    fill="none"
    stroke="currentColor"
    stroke-width="1.5"
    stroke-linecap="round"
    stroke-linejoin="round"
    aria-hidden="true"
  >
    {children}
  </svg>
);

const TOOLS_BEFORE_SEP: Tool[] = [
  { cls: 'tool letter bold', title: 'Жирный', content: 'Ж', run: (t, s, e) => toggleInlineMarkers(t, s, e, '**') },
  { cls: 'tool letter italic', title: 'Курсив', content: 'К', run: (t, s, e) => toggleInlineMarkers(t, s, e, '*') },
  {
    cls: 'tool letter underline',
    title: 'Подчёркнутый',
    content: 'Ч',
    run: (t, s, e) => toggleInlineMarkers(t, s, e, '<u>', '</u>'),
  },
  { cls: 'tool letter strike', title: 'Зачёркнутый', content: 'аб', run: (t, s, e) => toggleInlineMarkers(t, s, e, '~~') },
  {
    cls: 'tool',
    title: 'Для копирования: выделите кусок строки — станет полем, несколько строк — блоком',
    content: icon(
      <>
        <path d="M5 3.5 1.5 7.5 5 11.5" />
        <path d="M10 3.5l3.5 4-3.5 4" />
      </>,
    ),
    run: (t, s, e) => toggleCodeFormat(t, s, e),
  },
];

const TOOLS_AFTER_SEP: Tool[] = [
  {
    cls: 'tool',
    title: 'Список',
    content: icon(
      <>
        <circle cx="3" cy="4.5" r="1" fill="currentColor" stroke="none" />
        <path d="M6 4.5h7" />
        <circle cx="3" cy="10.5" r="1" fill="currentColor" stroke="none" />
        <path d="M6 10.5h7" />
      </>,
    ),
    run: (t, s, e) => toggleLinePrefix(t, s, e, '- '),
  },
  {
    cls: 'tool',
    title: 'Чек-лист',
    content: icon(
      <>
        <rect x="1.5" y="2" width="4" height="4" rx="0.8" />
        <path d="M7.5 4h6" />
        <path d="M1.5 10.5 3 12l2.5-3" />
        <path d="M7.5 10.5h6" />
      </>,
    ),
    run: (t, s, e) => toggleLinePrefix(t, s, e, '- [ ] '),
  },
];

/**
 * Replaces the text area's content by the transform's result through the editor's own editing
 * path, so that the browser's undo takes a formatting step back like any typed change. Only the
 * changed span is replaced. Falls back to assigning the value where that path is missing.
 * Returns true when the text area fired its own input event for the change.
 */
export function replaceThroughEditor(ta: HTMLTextAreaElement, next: string): boolean {
  const prev = ta.value;
  if (prev === next) return false;
  let head = 0;
  const max = Math.min(prev.length, next.length);
  while (head < max && prev.charCodeAt(head) === next.charCodeAt(head)) head++;
  let tail = 0;
  while (
    tail < max - head &&
    prev.charCodeAt(prev.length - 1 - tail) === next.charCodeAt(next.length - 1 - tail)
  ) {
    tail++;
  }
  const replacement = next.slice(head, next.length - tail);
  let viaEditor = false;
  try {
    ta.setSelectionRange(head, prev.length - tail);
    viaEditor =
      typeof document.execCommand === 'function' &&
      (replacement === ''
        ? document.execCommand('delete', false)
        : document.execCommand('insertText', false, replacement));
  } catch {
    viaEditor = false;
  }
  if (viaEditor && ta.value === next) return true;
  // The editing command is unavailable or produced something else: set the value outright.
  ta.value = next;
  return false;
}

// A card with every kind of text a widget shows: the bar's symbols, a title, a rendered note
// (heading, bold, italic, code, a box, a link, tags) and the formatting letters. A document
// loaded ahead lays it out once, out of sight, so that the fonts and fallbacks those need are
// found (a few tens of milliseconds the first time in a web process) before a widget is asked
// for, not while its first frame is awaited.
const SAMPLE_BODY = '# Заметка\n**жирный** *курсив* ~~старое~~ `код` [ссылка](https://example.org)\n- [x] дело\n```\nблок\n```\n#тег';

export function CardSample() {
  const none = () => {};
  return (
    <div class="sticky">
      <header class="sticky-bar">
        <button type="button" class="sticky-btn">▾▸</button>
        <span class="sticky-title">Заметка</span>
        <button type="button" class="sticky-btn on">✎✓</button>
        <button type="button" class="sticky-btn">📌</button>
        <button type="button" class="sticky-btn">✕</button>
      </header>
      <NoteBody class="sticky-body" body={SAMPLE_BODY} />
      <div class="toast">Скопировано</div>
      <footer class="sticky-tools">
        {[...TOOLS_BEFORE_SEP, ...TOOLS_AFTER_SEP].map((t) => (
          <button key={t.title} type="button" class={t.cls} title={t.title} onClick={none}>
            {t.content}
          </button>
        ))}
      </footer>
    </div>
  );
}

// A read of the note started before the view exists (see widget.tsx): the view starts with its
// result when it has already come, so the first frame shows the note; the view's first read takes
// the promise over, later reads go to the store.
interface Prefetch {
  id: string;
  read: Promise<Note | undefined>;
  settled: boolean;
  note?: Note;
}
let prefetched: Prefetch | null = null;

/** Starts reading the note; the promise settles when the read has, and never fails. */
export function prefetchNote(noteId: string): Promise<void> {
  const p: Prefetch = { id: noteId, read: store.get(noteId), settled: false };
  prefetched = p;
  return p.read.then(
    (n) => {
      p.settled = true;
      p.note = n;
    },
    // A failure is handled by the view's read, which takes this promise over.
    () => {},
  );
}

function prefetchedNote(noteId: string): Note | null {
  const p = prefetched;
  return p && p.id === noteId && p.settled && p.note ? p.note : null;
}

function takePrefetched(noteId: string): Promise<Note | undefined> | null {
  const p = prefetched;
  prefetched = null;
  return p && p.id === noteId ? p.read : null;
}

export function WidgetView({ noteId }: { noteId: string }) {
  const [saved] = useState(() => loadGeometry(noteId));
  const [firstNote, setNote] = useState<Note | null>(() => prefetchedNote(noteId));
  const [loaded, setLoaded] = useState(() => firstNote !== null);
  // A widget opened by the global shortcut starts in editing mode, with the caret in its text.
  const [editing, setEditing] = useState(() => new URLSearchParams(window.location.search).get('edit') === '1');
  const [pinned, setPinned] = useState(saved?.pinned ?? false);
  const [collapsed, setCollapsed] = useState(saved?.collapsed ?? false);
  const [toast, setToast] = useState(false);
  // The host's settings, when it gave them, already decided the first frame's theme.
  const [theme, setTheme] = useState<Theme>(() => bootRecord()?.settings.theme ?? 'auto');
  const [saveError, setSaveError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);

  // Mirrors of state that timers, window events and handlers must read at the time they run.
  // The note as shown, ahead of the state while a key's render waits for the frame after.
  const noteRef = useRef<Note | null>(firstNote);
  const editingRef = useRef(editing);
  const pinnedRef = useRef(pinned);
  const collapsedRef = useRef(collapsed);
  const expandedHeight = useRef(saved?.height ?? DEFAULT_HEIGHT);
  const collapseAfterCopy = useRef(bootRecord()?.settings.collapseAfterCopy ?? false);

  const wallRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const titleRef = useRef<HTMLSpanElement>(null);

  const pendingFormat = useRef<Transform | null>(null);
  const toastTimer = useRef<ReturnType<typeof setTimeout>>();
  const noticeTimer = useRef<ReturnType<typeof setTimeout>>();
  // The editor's selection to put back after its text was replaced by a newer stored one.
  const caret = useRef<{ start: number; end: number } | null>(null);
  const collapseTimer = useRef<ReturnType<typeof setTimeout>>();
  const collapseOp = useRef<Promise<void>>(Promise.resolve());

  editingRef.current = editing;
  const note = noteRef.current;

  // ---- note changes and their delayed save -------------------------------------------------

  // A key typed into the editor is painted by the engine in the key's own frame; the widget's
  // render of it (the title in the bar) follows in the frame after, so it neither holds up the
  // key's frame nor joins its repaint. Every other change is rendered at once.
  const [lateRender] = useState(() => new FrameAfter(() => setNote(noteRef.current)));
  const showNote = (next: Note | null, late = false) => {
    noteRef.current = next;
    if (late) {
      lateRender.schedule();
      return;
    }
    lateRender.drop();
    setNote(next);
  };

  /** Shows a record that is newer than what the view has, keeping the editor's caret. */
  const showStored = (next: Note) => {
    const ta = inputRef.current;
    if (ta && document.activeElement === ta) caret.current = { start: ta.selectionStart, end: ta.selectionEnd };
    showNote(next);
  };

  const showNotice = (text: string) => {
    setNotice(text);
    if (noticeTimer.current !== undefined) clearTimeout(noticeTimer.current);
    noticeTimer.current = setTimeout(() => {
      noticeTimer.current = undefined;
      setNotice(null);
    }, NOTICE_MS);
  };

  // The same delayed save as the panel's: while a change of the note is unsaved, a stored
  // version never replaces it, and a write never drops a change stored by another window.
  const saver = useMemo(
    () =>
      new NoteSaver(store, {
        written: (id) => void broadcastNoteSaved(id),
        adopt: (next) => {
          if (next.id === noteId) showStored(next);
        },
        conflict: (copy) => showNotice(`Правки разошлись: другая версия сохранена заметкой «${copy.title}»`),
        status: setSaveError,
      }),
    [noteId],
  );

  const applyChange = (next: Note, late = false) => {
    showNote(next, late);
    saver.schedule(next);
  };

  /** Writes every unsaved change at once and waits for it; false when it could not be stored. */
  const flushPending = (): Promise<boolean> => saver.flush();

  // ---- collapse -----------------------------------------------------------------------------

  const setCollapsedNow = (value: boolean) => {
    collapsedRef.current = value;
    setCollapsed(value);
  };

  const toggleCollapse = (): Promise<void> => {
    // One toggle at a time: a second one waits until the first has read and set the size.
    const op = collapseOp.current.then(async () => {
      const size = await getOwnInnerSize();
      if (!size) return;
      if (!collapsedRef.current) {
        expandedHeight.current = size.height;
        await setOwnInnerSize(size.width, COLLAPSED_HEIGHT);
        setCollapsedNow(true);
        setCollapsedFlag(noteId, true);
      } else {
        await setOwnInnerSize(size.width, expandedHeight.current);
        setCollapsedNow(false);
        setCollapsedFlag(noteId, false);
      }
    });
    collapseOp.current = op.catch(() => {});
    return op;
  };

  // ---- copy feedback ------------------------------------------------------------------------

  const copied = () => {
    setToast(true);
    if (toastTimer.current !== undefined) clearTimeout(toastTimer.current);
    toastTimer.current = setTimeout(() => {
      toastTimer.current = undefined;
      setToast(false);
    }, TOAST_MS);
    // Counted from the first copy: a second copy does not put the collapse off.
    if (collapseAfterCopy.current && !collapsedRef.current && collapseTimer.current === undefined) {
      collapseTimer.current = setTimeout(() => {
        collapseTimer.current = undefined;
        if (!collapsedRef.current) void toggleCollapse();
      }, COLLAPSE_AFTER_COPY_MS);
    }
  };

  const cancelCollapseAfterCopy = () => {
    if (collapseTimer.current !== undefined) clearTimeout(collapseTimer.current);
    collapseTimer.current = undefined;
  };

  const preview: PreviewContext = {
    note: () => noteRef.current ?? null,
    update: (next: Note) => applyChange(next),
    copied,
  };

  // ---- start --------------------------------------------------------------------------------

  useEffect(() => {
    let alive = true;
    const takeSettings = () =>
      loadSettings().then((s) => {
        if (!alive) return;
        collapseAfterCopy.current = s.collapseAfterCopy;
        setTheme(s.theme);
      });
    void takeSettings();
    const offSettings = onSettingsChanged(() => void takeSettings());

    void roundOwnCorners();
    if (saved) {
      void setOwnInnerSize(saved.width, saved.collapsed ? COLLAPSED_HEIGHT : saved.height).then(() => {
        if (alive) void roundOwnCorners();
      });
    }

    const offGlass = wallRef.current ? attachGlass(wallRef.current) : () => {};
    const offGeometry = followWindowGeometry(noteId, () => collapsedRef.current);

    // Reads the stored note unless a change of it is unsaved here (that change is newer, and
    // its save merges whatever the other window stored). A failed read is tried again.
    let readTimer: ReturnType<typeof setTimeout> | undefined;
    let readPause = RETRY_FIRST_MS;
    const read = (): void => {
      (takePrefetched(noteId) ?? store.get(noteId)).then(
        (n) => {
          if (!alive || saver.holds(noteId)) return;
          readPause = RETRY_FIRST_MS;
          if (n) {
            saver.loaded(n);
            const shown = noteRef.current;
            if (!shown || n.body !== shown.body || n.pinned !== shown.pinned) showStored(n);
          } else {
            showNote(null);
          }
          setLoaded(true);
        },
        (e) => {
          if (!alive) return;
          console.warn('не удалось прочитать заметку:', e);
          if (readTimer !== undefined) clearTimeout(readTimer);
          readTimer = setTimeout(read, readPause);
          readPause = Math.min(readPause * 2, RETRY_MAX_MS);
        },
      );
    };
    read();
    const offNotes = onNoteSaved((id: string) => {
      if (id === noteId && !saver.holds(noteId)) read();
    });

    // The host waits for this before the window closes or the program exits, so a change typed
    // just before is not lost with its timer. A refused change keeps the window open, and so
    // it stays listed on the desktop too.
    const offFlush = onBeforeClose(async () => {
      const saved = await flushPending();
      if (!saved) await keepListed(noteId);
      return saved;
    });

    return () => {
      alive = false;
      offSettings();
      offGlass();
      offGeometry();
      offNotes();
      offFlush();
      if (readTimer !== undefined) clearTimeout(readTimer);
      void saver.flush().finally(() => saver.dispose());
      for (const t of [toastTimer, collapseTimer, noticeTimer]) if (t.current !== undefined) clearTimeout(t.current);
      lateRender.drop();
    };
  }, [noteId, saver]);

  // A newer stored text replaced the editor's: the caret stays where it was.
  useLayoutEffect(() => {
    const keep = caret.current;
    caret.current = null;
    const ta = inputRef.current;
    if (!keep || !ta) return;
    const max = ta.value.length;
    ta.setSelectionRange(Math.min(keep.start, max), Math.min(keep.end, max));
  }, [note]);

  useEffect(() => applyTheme(theme), [theme]);

  // ---- editing and formatting ----------------------------------------------------------------

  const runTransform = (ta: HTMLTextAreaElement, run: Transform) => {
    const current = noteRef.current;
    if (!current) return;
    const edit = run(ta.value, ta.selectionStart, ta.selectionEnd);
    ta.focus();
    // The editor path fires the text area's own input event, which applies the change; without
    // it (or when the text did not change) the change is applied here.
    if (!replaceThroughEditor(ta, edit.text)) applyChange(withBody(current, edit.text));
    ta.setSelectionRange(edit.start, edit.end);
  };

  const format = (run: Transform) => {
    if (!noteRef.current) return;
    const ta = inputRef.current;
    if (editingRef.current && ta) {
      runTransform(ta, run);
    } else {
      pendingFormat.current = run;
      editingRef.current = true;
      setEditing(true);
    }
  };

  const showInput = editing && !collapsed && note !== null;
  useEffect(() => {
    if (!showInput) return;
    const ta = inputRef.current;
    if (!ta) return;
    ta.focus();
    const end = ta.value.length;
    ta.setSelectionRange(end, end);
    const run = pendingFormat.current;
    pendingFormat.current = null;
    if (run) runTransform(ta, run);
  }, [showInput]);

  const onInput = (ev: JSX.TargetedEvent<HTMLTextAreaElement, Event>) => {
    const current = noteRef.current;
    if (current) applyChange(withBody(current, ev.currentTarget.value), typingHere());
  };

  const toggleEditing = () => {
    editingRef.current = !editingRef.current;
    setEditing(editingRef.current);
  };

  // ---- bar actions ----------------------------------------------------------------------------

  const togglePinned = () => {
    const next = !pinnedRef.current;
    pinnedRef.current = next;
    setPinned(next);
    void setOwnAlwaysOnTop(next);
    setPinnedFlag(noteId, next);
  };

  const close = async () => {
    if (!collapsedRef.current) await saveWindowGeometry(noteId);
    // A change the store refused stays here with its failed-save line rather than go with the window.
    if (!(await flushPending())) return;
    await closeOwnWindow();
  };

  const isDragHandle = (target: EventTarget | null, bar: EventTarget) =>
    target === bar || (titleRef.current !== null && target === titleRef.current);

  const onBarMouseDown = (ev: JSX.TargetedMouseEvent<HTMLElement>) => {
    if (ev.button !== 0 || !isDragHandle(ev.target, ev.currentTarget)) return;
    if (insideApp) windows.startDragging().catch(() => {});
  };

  const onBarDoubleClick = (ev: JSX.TargetedMouseEvent<HTMLElement>) => {
    // The buttons have clicks of their own; a quick double press on one is not a bar gesture.
    if (ev.target instanceof Element && ev.target.closest('button')) return;
    void toggleCollapse();
  };

  // ---- render -------------------------------------------------------------------------------

  const title = note?.title || 'Заметка';
  const toolButton = (t: Tool) => (
    <button
      key={t.title}
      type="button"
      class={t.cls}
      title={t.title}
      onMouseDown={(ev) => ev.preventDefault()}
      onClick={() => format(t.run)}
    >
      {t.content}
    </button>
  );

  // In the strip of a collapsed widget the line sits in the bar, after the title, with its
  // reason in the tooltip.
  const failedLine =
    saveError === null ? null : (
      <div
        class={collapsed ? 'save-error in-bar' : 'save-error'}
        role="alert"
        title={`Не сохранено: ${saveError}. Текст остаётся здесь, запись повторяется сама.`}
      >
        {collapsed ? 'Не сохранено' : `Не сохранено: ${saveError}`}
      </div>
    );

  let content: JSX.Element | null = null;
  if (!collapsed) {
    if (note && editing) {
      content = (
        <textarea
          ref={inputRef}
          class="sticky-input"
          value={note.body}
          placeholder={PLACEHOLDER}
          spellcheck={false}
          onInput={onInput}
        />
      );
    } else if (note) {
      content = (
        <NoteBody
          divRef={bodyRef}
          class="sticky-body"
          body={note.body}
          onClick={(ev) => bodyRef.current && handlePreviewClick(ev, bodyRef.current, preview)}
          onMouseUp={(ev) => {
            // The release of a double-click (which starts editing) copies nothing: the word it
            // selected is not a selection the user made to copy.
            if (ev.detail > 1) return;
            if (bodyRef.current) handlePreviewMouseUp(ev, bodyRef.current, preview);
          }}
          onDblClick={() => {
            cancelCollapseAfterCopy();
            if (!editingRef.current) toggleEditing();
          }}
        />
      );
    } else if (loaded) {
      content = <div class="sticky-body sticky-empty">Заметка не найдена</div>;
    } else {
      // Still reading the store: an empty body rather than a flash of "not found".
      content = <div class="sticky-body" />;
    }
  }

  return (
    <div class={collapsed ? 'sticky collapsed' : 'sticky'}>
      <div class="sticky-wall" ref={wallRef} aria-hidden="true" />
      <header class="sticky-bar" onMouseDown={onBarMouseDown} onDblClick={onBarDoubleClick}>
        <button
          type="button"
          class="sticky-btn"
          title={collapsed ? 'Развернуть' : 'Свернуть в полоску'}
          onClick={() => void toggleCollapse()}
        >
          {collapsed ? '▸' : '▾'}
        </button>
        <span class="sticky-title" ref={titleRef}>
          {title}
        </span>
        {collapsed && failedLine}
        <button
          type="button"
          class={editing ? 'sticky-btn on' : 'sticky-btn'}
          title={editing ? 'Закончить правку' : 'Редактировать'}
          onClick={toggleEditing}
        >
          {editing ? '✓' : '✎'}
        </button>
        <button
          type="button"
          class={pinned ? 'sticky-btn on' : 'sticky-btn'}
          title={pinned ? 'Поверх окон: включено' : 'Поверх окон: выключено'}
          onClick={togglePinned}
        >
          📌
        </button>
        <button
          type="button"
          class="sticky-btn"
          title="Скрыть виджет — заметка останется на столе"
          onClick={() => void close()}
        >
          ✕
        </button>
      </header>
      {content}
      {/* The toasts rise from the top of this row: above the failed-save line while it is shown. */}
      <div class="toast-dock">
        {toast && <div class="toast">Скопировано</div>}
        {notice && (
          <div class="toast notice" role="status">
            {notice}
          </div>
        )}
        {!collapsed && failedLine}
      </div>
      {!collapsed && note && (
        <footer class="sticky-tools">
          {TOOLS_BEFORE_SEP.map(toolButton)}
          <span class="tool-sep" />
          {TOOLS_AFTER_SEP.map(toolButton)}
        </footer>
      )}
      <ResizeBands collapsed={collapsed} />
    </div>
  );
}
