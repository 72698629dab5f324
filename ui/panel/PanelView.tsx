// The panel window's view: note list with search and tag filter, the editor or preview of the
// selected note, the settings and markup-guide dialogs, and the panel's side of the widgets.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { application, insideApp, onBeforeClose } from '../shell';
import { createNote, type Note } from '../notes/note';
import { broadcastNoteSaved, onNoteSaved, store } from '../notes/store';
import { NoteSaver } from '../notes/saver';
import { searchNotes, tagStats, withBody, type TagCount } from '../notes/text';
import type { PreviewContext } from '../notes/preview';
import {
  closeWidget,
  hideAllWidgets,
  loadOpenList,
  onDesktopChanged,
  onTrayCommand,
  openWidget,
  showAllWidgets,
  toggleAllWidgets,
} from '../widgets/windows';
import type { DialogPosition } from './dialogs';
import { GearIcon, HelpIcon, PlusIcon, QuitIcon, SheetMark } from './icons';
import { replaceAndSort } from './listOrder';
import { NoteList } from './NoteList';
import { bakeBackdrop } from './backdrop';
import {
  broadcastSettingsChanged,
  DEFAULT_SETTINGS,
  isAutostartEnabled,
  loadSettings,
  saveSettings,
  setAutostartEnabled,
  type Settings,
} from '../common/settings';
import { bootRecord } from '../common/boot';
import { applyTheme } from '../common/theme';
import { TrashIcon, UndoToast, useUndoDeletion, type Deletion } from './trash';
import { purgeExpired, restoreNote } from '../notes/trash';
import { byPinnedThenRecent } from '../notes/note';
import { lazyComponent } from './lazy';
import { FrameAfter, typingHere } from '../common/late';
import { openWidgetForEditing } from '../widgets/quickNote';
import { sortedNotes } from './listOrder';

export const TOAST_MS = 1400;
export const NOTICE_MS = 6000;
const MAX_CHIPS = 12;
// Below this width of the editor bar its secondary buttons move into a menu.
const COMPACT_BAR_WIDTH = 560;

interface EditorCaret {
  id: string;
  start: number;
  end: number;
  away: boolean;
}

/**
 * The text a background panel's editor keeps showing while another window types into its note
 * (see takeStored), and the editor element it is shown in.
 */
interface HeldText {
  id: string;
  body: string;
  editor: HTMLTextAreaElement;
  since: number;
}

/**
 * A held editor takes the note's text once no change has come for this long (longer than the
 * pause between words, after which a typing window saves)…
 */
export const HOLD_QUIET_MS = 2000;
/** …and at the latest this long after the first change it held back. */
export const HOLD_MOST_MS = 6000;
/** Texts shorter than this are laid out in a few milliseconds: they are never held. */
export const HOLD_MIN_CHARS = 4000;

const EDITOR_PLACEHOLDER = ['# Заголовок', '', '- [ ] дело', '- [x] сделано', '', '#тег'].join('\n');

/** Same stored version: nothing the panel shows of it can differ. */
function sameRecord(a: Note, b: Note): boolean {
  return (
    a.updatedAt === b.updatedAt &&
    a.body === b.body &&
    a.pinned === b.pinned &&
    a.deletedAt === b.deletedAt &&
    a.title === b.title
  );
}

function sameTags(a: readonly string[], b: readonly string[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// What the first frame does not show is loaded when it is first drawn: the preview (with the
// Markdown renderer and the sanitiser) and the dialogs.
const PreviewPane = lazyComponent(() => import('./previewPane').then((m) => m.PreviewPane));
const HelpDialog = lazyComponent(() => import('./dialogs').then((m) => m.HelpDialog));
const TrashDialog = lazyComponent(() => import('./trashDialog').then((m) => m.TrashDialog));
const SettingsPart = lazyComponent(() => import('./settingsPart').then((m) => m.SettingsPart));

export function PanelView() {
  // ---- state ----------------------------------------------------------------------------
  const [notes, setNotesState] = useState<Note[]>([]);
  const [selectedId, setSelectedIdState] = useState<string | null>(null);
  const [search, setSearch] = useState('');
  const [activeTag, setActiveTag] = useState<string | null>(null);
  const [preview, setPreview] = useState(false);
  const [copied, setCopied] = useState(false);
  // The host's record, when it gave one, is the stored settings as of the start.
  const [settings, setSettingsState] = useState<Settings>(() => ({ ...(bootRecord()?.settings ?? DEFAULT_SETTINGS) }));
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [settingsError, setSettingsError] = useState<string | null>(null);
  const [helpOpen, setHelpOpen] = useState(false);
  const [trashOpen, setTrashOpen] = useState(false);
  const [dialogPos, setDialogPos] = useState<DialogPosition | null>(null);
  const [autostart, setAutostart] = useState(false);
  const [, setAutostartEcho] = useState(0);
  const [openIds, setOpenIds] = useState<string[]>(() => loadOpenList());
  // Changes only when the set of tags in the collection may have changed: typing that leaves
  // every note's tags alone does not recount the chips of thousands of notes.
  const [tagsVersion, setTagsVersion] = useState(0);
  const [scrollTopSignal, setScrollTopSignal] = useState(0);
  // Why saving fails now (null while it works), and whether nothing could be stored at start.
  const [saveError, setSaveError] = useState<string | null>(null);
  const [memoryOnly, setMemoryOnly] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  // Without a tray item (no tray host on the desktop) the panel is the only way out.
  const [trayShown, setTrayShown] = useState(() => bootRecord()?.trayShown ?? true);
  const [compactBar, setCompactBar] = useState(false);
  const [moreOpen, setMoreOpen] = useState(false);
  const barRef = useRef<HTMLDivElement>(null);

  // Latest values for handlers that outlive a render (timers, events, host answers).
  const notesRef = useRef<Note[]>([]);
  const selectedRef = useRef<string | null>(null);
  /** Set while the selection is the one made when the list first arrives. */
  const startPick = useRef(false);
  const settingsRef = useRef<Settings>(settings);
  const settingsChosen = useRef(false);
  // What the settings file holds as far as this panel knows: a failed save returns to it.
  const storedSettings = useRef<Settings>(settings);
  const dialogsRef = useRef({ help: false, settings: false, trash: false });
  dialogsRef.current = { help: helpOpen, settings: settingsOpen, trash: trashOpen };
  const autostartRef = useRef(false);
  const searchRef = useRef<HTMLInputElement>(null);
  const editorRef = useRef<HTMLTextAreaElement>(null);
  const boxRef = useRef<HTMLDivElement>(null);
  const toastTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  // The editor's selection to put back after its text was replaced by a merge; `away` when the
  // editor gave up its focus for the replacement (see takeStored) and takes it back with the window.
  const caret = useRef<EditorCaret | null>(null);
  const awayCaret = useRef<EditorCaret | null>(null);
  const held = useRef<HeldText | null>(null);
  const heldTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const endDrag = useRef<(() => void) | null>(null);
  // What the list is narrowed to, for events that decide whether a change is seen at all.
  const filterRef = useRef({ search: '', activeTag: null as string | null });
  filterRef.current = { search, activeTag };

  // A key typed into the editor is painted by the engine in the key's own frame. The rest of
  // the panel that the key changes (its list row, the chips, the bar) is rendered in the frame
  // after: rendered at once, that work held up the key's frame by 2-3 ms. The list and the
  // saver take the change at once; only the render waits (see setNotesLate).
  const [lateRender] = useState(() => new FrameAfter(() => setNotes(notesRef.current, lateTags.current)));
  const lateTags = useRef(false);

  const setNotes = useCallback((list: Note[], tagsMayDiffer = true) => {
    // This render shows a key's change still waiting for its own too.
    if (lateRender.drop()) tagsMayDiffer ||= lateTags.current;
    lateTags.current = false;
    notesRef.current = list;
    setNotesState(list);
    if (tagsMayDiffer) setTagsVersion((v) => v + 1);
  }, []);

  useEffect(() => () => void lateRender.drop(), []);

  /** The list as setNotes takes it, rendered once the frame being drawn is done. */
  const setNotesLate = useCallback((list: Note[], tagsMayDiffer: boolean) => {
    notesRef.current = list;
    lateTags.current ||= tagsMayDiffer;
    lateRender.schedule();
  }, []);

  const dropHeld = () => {
    if (heldTimer.current) clearTimeout(heldTimer.current);
    heldTimer.current = null;
    held.current = null;
  };

  /** The held editor shows its note's text as the list has it. */
  const releaseEditor = useCallback(() => {
    const h = held.current;
    dropHeld();
    const note = h && notesRef.current.find((n) => n.id === h.id);
    // Put in here and now, not at the next render: the focus or click that released it may be
    // followed at once by a key, which must land in the current text. The next render finds
    // the same text there and leaves it.
    if (h && note && editorRef.current === h.editor && selectedRef.current === h.id) h.editor.value = note.body;
  }, []);

  const setSelectedId = useCallback((id: string | null) => {
    // Another note in the editor: what was held back is not shown at all.
    if (held.current && held.current.id !== id) dropHeld();
    selectedRef.current = id;
    setSelectedIdState(id);
  }, []);

  const showNotice = useCallback((text: string) => {
    setNotice(text);
    if (noticeTimer.current) clearTimeout(noticeTimer.current);
    noticeTimer.current = setTimeout(() => {
      noticeTimer.current = null;
      setNotice(null);
    }, NOTICE_MS);
  }, []);

  /**
   * Shows a stored record in place of the list's entry, keeping the editor's caret. With
   * `elsewhere` (a save made in another window) a panel in the background may hold its
   * editor's text back for a moment.
   */
  const takeStored = useCallback(
    (stored: Note, elsewhere = false) => {
      const list = notesRef.current;
      const entry = list.find((n) => n.id === stored.id);
      const ta = editorRef.current;
      if (entry && ta && selectedRef.current === stored.id && document.activeElement === ta) {
        // Replacing the text of a focused editor costs the engine a pass of its own (60-70 ms
        // on a 2-core machine) that holds up every page of the web process: while a widget
        // is typed into, each of its saves landed here and delayed its next key. With the
        // panel in the background its caret is not shown, so the editor lets go of the focus
        // for the replacement and takes it back when the window is active again.
        const away = !document.hasFocus();
        caret.current = { id: stored.id, start: ta.selectionStart, end: ta.selectionEnd, away };
        if (away) ta.blur();
      }
      if (
        elsewhere &&
        entry &&
        ta &&
        selectedRef.current === stored.id &&
        !document.hasFocus() &&
        document.activeElement !== ta &&
        Math.max(ta.value.length, stored.body.length) >= HOLD_MIN_CHARS
      ) {
        // Each replacement lays out the editor's whole text again (some 30 ms for a few hundred
        // lines), in the web process the typing widget shares, and the widget's next key waits
        // for it. While that window types on and this one is in the background, the list row
        // follows at once and a long text once the typing pauses; the focus, a click or a drop
        // on the editor takes it at once.
        const now = Date.now();
        if (!held.current || held.current.id !== stored.id || held.current.editor !== ta)
          held.current = { id: stored.id, body: ta.value, editor: ta, since: now };
        if (heldTimer.current) clearTimeout(heldTimer.current);
        heldTimer.current = setTimeout(releaseEditor, Math.max(0, Math.min(HOLD_QUIET_MS, held.current.since + HOLD_MOST_MS - now)));
      }
      if (entry) setNotes(replaceAndSort(list, stored)!, !sameTags(entry.tags, stored.tags));
      else if (!stored.deletedAt) setNotes(replaceAndSort([stored, ...list], stored)!);
    },
    [setNotes, releaseEditor],
  );

  const saver = useMemo(
    () =>
      new NoteSaver(store, {
        written: (id) => void broadcastNoteSaved(id),
        adopt: (note) => takeStored(note),
        conflict: (copy) => {
          takeStored(copy);
          showNotice(`Правки из двух окон разошлись: другая версия сохранена отдельной заметкой «${copy.title}»`);
        },
        status: (reason) => {
          setSaveError(reason);
          if (reason === null) setMemoryOnly(false);
        },
      }),
    [takeStored, showNotice],
  );

  // ---- derived values -------------------------------------------------------------------
  // Both read from notesRef. A key's change is there before it is rendered, and a render for
  // something else in between must show the editor's text as typed: the open note is found at
  // every render, not kept. A change the panel does not show (see noteChangedElsewhere) updates
  // the list there without a render, and the next filter or selection change must see it;
  // `notes` stays in the dependencies as the signal of a shown change.
  const selectedNote = selectedId === null ? undefined : notesRef.current.find((n) => n.id === selectedId);
  // Without a filter every note is shown: the list itself, not a copy made by testing each.
  const visibleNotes = useMemo(
    () => (search === '' && activeTag === null ? notesRef.current : searchNotes(notesRef.current, search, activeTag)),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [notes, search, activeTag],
  );
  // Counted after the frame that shows the change: with thousands of notes the count would
  // hold up the keystroke that typed a tag, and the chips may follow a moment later.
  const [stats, setStats] = useState<TagCount[]>(() => tagStats(notesRef.current));
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => setStats(tagStats(notesRef.current)), [tagsVersion]);

  // ---- note operations ------------------------------------------------------------------

  /**
   * Replaces the note's entry, re-sorts, and schedules its delayed save. With `late` (a key in
   * the editor) the panel is rendered in the frame after the key's.
   */
  const applyChange = useCallback(
    (next: Note, late = false) => {
      const list = notesRef.current;
      const old = list.find((n) => n.id === next.id);
      // A note that has left the list (deleted meanwhile) is not brought back by a late change.
      if (!old) return;
      const updated = replaceAndSort(list, next)!;
      if (late) setNotesLate(updated, !sameTags(old.tags, next.tags));
      else setNotes(updated, !sameTags(old.tags, next.tags));
      saver.schedule(next);
    },
    [saver, setNotes, setNotesLate],
  );

  /** The note as the list has it now, which may be newer than the last render's. */
  const current = (id: string) => notesRef.current.find((n) => n.id === id);

  /** Makes a note at the head of the list and writes it at once; null when the write failed. */
  const createAndWrite = useCallback(async (): Promise<Note | null> => {
    const note = createNote();
    setNotes([note, ...notesRef.current]);
    setSelectedId(note.id);
    setPreview(false);
    setScrollTopSignal((s) => s + 1);
    // On failure the note stays listed and selected, and the saver keeps trying to store it.
    return (await saver.saveNow(note, false)) ? note : null;
  }, [saver, setNotes, setSelectedId]);

  /** Puts a deleted note back live: into the list in its place, selected, and on the desktop if asked. */
  const bringBack = useCallback(
    async (note: Note, onDesk: boolean) => {
      let live: Note;
      try {
        live = await restoreNote(note);
      } catch (e) {
        console.warn('не удалось восстановить заметку:', e);
        return;
      }
      saver.keep(live.id);
      saver.loaded(live);
      const others = notesRef.current.filter((n) => n.id !== live.id);
      setNotes([...others, live].sort(byPinnedThenRecent));
      setSelectedId(live.id);
      setPreview(false);
      if (onDesk && insideApp) {
        try {
          await openWidget(live.id);
        } catch {
          // The note is back in the panel; its widget can be opened from there.
        }
        setOpenIds(loadOpenList());
      }
    },
    [saver, setNotes, setSelectedId],
  );

  const undoDeletion = useUndoDeletion((d: Deletion) => void bringBack(d.note, d.onDesk));

  const deleteNote = useCallback(
    async (id: string) => {
      const before = notesRef.current.find((n) => n.id === id);
      const onDesk = insideApp && loadOpenList().includes(id);
      if (insideApp) {
        try {
          await closeWidget(id);
        } catch {
          // The widget may already be gone; the note is deleted all the same.
        }
        setOpenIds(loadOpenList());
      }
      saver.drop(id);
      try {
        await store.remove(id);
      } catch (e) {
        saver.keep(id);
        console.warn('не удалось удалить заметку:', e);
        return;
      }
      const rest = notesRef.current.filter((n) => n.id !== id);
      setNotes(rest);
      if (selectedRef.current === id) setSelectedId(rest[0]?.id ?? null);
      if (before) undoDeletion.offer({ note: before, onDesk });
    },
    [saver, setNotes, setSelectedId, undoDeletion.offer],
  );

  /** Reads the list again (after an import); entries the panel holds newer stay as they are. */
  const reloadNotes = useCallback(() => {
    store.list().then(
      (list) => {
        const mine = new Map(notesRef.current.map((n) => [n.id, n]));
        for (const n of list) if (!mine.has(n.id)) saver.loaded(n);
        setNotes(sortedNotes(list.map((n) => mine.get(n.id) ?? n)));
      },
      (e) => console.warn('не удалось прочитать заметки:', e),
    );
  }, [saver, setNotes]);

  const showCopied = useCallback(() => {
    setCopied(true);
    if (toastTimer.current) clearTimeout(toastTimer.current);
    toastTimer.current = setTimeout(() => {
      toastTimer.current = null;
      setCopied(false);
    }, TOAST_MS);
  }, []);

  const previewCtx = useMemo<PreviewContext>(
    () => ({
      note: () => (selectedRef.current ? notesRef.current.find((n) => n.id === selectedRef.current) : undefined),
      update: (next: Note) => applyChange(next),
      copied: showCopied,
    }),
    [applyChange, showCopied],
  );

  // The drifting backdrop repaints the whole window, blurs included, on every frame. The
  // application's web views paint in software, where that kept the shared web process at a
  // full core and made every widget slow to open; inside the application it holds still, and
  // a still backdrop is drawn once into images (backdrop.ts).
  const resting = insideApp;
  const appRef = useRef<HTMLDivElement>(null);
  // Before the first frame, which then shows no live blur (see bakeBackdrop).
  useLayoutEffect(() => (appRef.current ? bakeBackdrop(appRef.current, resting) : undefined), [resting]);

  // ---- start ----------------------------------------------------------------------------
  useEffect(() => {
    let alive = true;
    const takeList = (list: Note[]) => {
      if (!alive) return;
      for (const n of list) saver.loaded(n);
      // Notes made before the list arrived (a very quick Ctrl+N, or while the store could not
      // be read) stay at the head.
      const early = notesRef.current;
      const ids = new Set(early.map((n) => n.id));
      setNotes([...early, ...list.filter((n) => !ids.has(n.id))]);
      if (selectedRef.current === null && list.length > 0) {
        startPick.current = true;
        setSelectedId(list[0].id);
      }
    };
    // Whether anything can be stored at all is found out once, at start: when not, the panel
    // says so and works in memory, trying again until the store answers.
    const cannotStore = (e: unknown, check: () => Promise<void>) => {
      if (!alive) return;
      setMemoryOnly(true);
      saver.unwritable(e, check);
    };
    store.list().then(
      (list) => {
        takeList(list);
        store.probe().catch((e) => cannotStore(e, () => store.probe()));
      },
      (e) => {
        console.warn('не удалось прочитать заметки:', e);
        cannotStore(e, async () => {
          takeList(await store.list());
          await store.probe();
        });
      },
    );

    const shownInPanel = (n: Note) =>
      n.id === selectedRef.current ||
      searchNotes([n], filterRef.current.search, filterRef.current.activeTag).length > 0;
    const offNoteSaved = onNoteSaved((id: string) => {
      if (saver.holds(id)) return;
      store.get(id).then(
        (stored) => {
          if (!alive || !stored || stored.deletedAt) return;
          const entry = notesRef.current.find((n) => n.id === id);
          // The panel's own broadcast can arrive after newer typing; keep the newer entry.
          if (saver.holds(id) || (entry && entry.updatedAt > stored.updatedAt)) return;
          saver.loaded(stored);
          // While a widget is typed into, each of its saves lands here; the panel shares the
          // widget's web process, so every render of it delays the widget's keys. Work only
          // as far as what the panel shows changes: nothing for the version it already has,
          // the list data alone for a note it does not show, else the row (and the open note).
          if (entry && sameRecord(entry, stored)) return;
          if (entry && !shownInPanel(entry) && !shownInPanel(stored) && sameTags(entry.tags, stored.tags)) {
            notesRef.current = replaceAndSort(notesRef.current, stored)!;
            return;
          }
          // A note this panel does not list yet (a conflict copy made by a widget) joins it.
          takeStored(stored, true);
        },
        () => {},
      );
    });

    const cleanups: Array<() => void> = [offNoteSaved];

    // Deleted notes wait in the trash for a while, then go for good.
    purgeExpired().catch((e) => console.warn('не удалось очистить корзину:', e));

    loadSettings().then((s) => {
      if (!alive || settingsChosen.current) return;
      storedSettings.current = s;
      settingsRef.current = s;
      setSettingsState(s);
    });
    isAutostartEnabled().then((on) => {
      if (!alive) return;
      autostartRef.current = on;
      setAutostart(on);
    });

    if (insideApp) {
      // The day's backup is written after the first frame; its module comes with it.
      let stopBackups: (() => void) | null = null;
      import('./files').then(
        (files) => {
          if (alive) stopBackups = files.startDailyBackups();
        },
        (e) => console.warn('не удалось начать резервное копирование:', e),
      );
      cleanups.push(() => stopBackups?.());
      showAllWidgets().catch((e) => console.warn('не удалось открыть виджеты:', e));
      cleanups.push(onDesktopChanged(() => setOpenIds(loadOpenList())));
      cleanups.push(
        onTrayCommand((command: string) => {
          switch (command) {
            case 'widgets-show':
              void showAllWidgets().catch(() => {});
              break;
            case 'widgets-hide':
              void hideAllWidgets().catch(() => {});
              break;
            case 'widgets-toggle':
              void toggleAllWidgets().catch(() => {});
              break;
            case 'new-note-panel':
              // The global shortcut while the panel has the focus: the same as its Ctrl+N.
              void createAndWrite();
              break;
            case 'new-note-editing':
              void createAndWrite().then(async (note) => {
                if (!note) return;
                try {
                  await openWidgetForEditing(note.id);
                } finally {
                  setOpenIds(loadOpenList());
                }
              });
              break;
            case 'new-note':
              void createAndWrite().then(async (note) => {
                if (!note) return;
                try {
                  await openWidget(note.id);
                } finally {
                  setOpenIds(loadOpenList());
                }
              });
              break;
            default:
              break;
          }
        }),
      );
    }

    // A pending save is written before the document goes away.
    cleanups.push(onBeforeClose(() => saver.flush()));
    const onPageHide = () => void saver.flush();
    window.addEventListener('pagehide', onPageHide);
    cleanups.push(() => window.removeEventListener('pagehide', onPageHide));

    return () => {
      alive = false;
      for (const c of cleanups) c();
      void saver.flush();
      saver.dispose();
      if (toastTimer.current) clearTimeout(toastTimer.current);
      if (noticeTimer.current) clearTimeout(noticeTimer.current);
      endDrag.current?.();
    };
  }, [saver, setNotes, setSelectedId, createAndWrite, takeStored]);

  // ---- a merged text replaced the editor's: its caret stays where it was ----------------------
  useLayoutEffect(() => {
    const keep = caret.current;
    caret.current = null;
    const ta = editorRef.current;
    if (!keep || !ta || keep.id !== selectedRef.current) return;
    const max = ta.value.length;
    ta.setSelectionRange(Math.min(keep.start, max), Math.min(keep.end, max));
    if (keep.away) awayCaret.current = keep;
  }, [notes]);

  useEffect(() => {
    const back = () => {
      releaseEditor();
      const keep = awayCaret.current;
      awayCaret.current = null;
      const ta = editorRef.current;
      // Only where nothing else took the focus meanwhile (a click that activated the window).
      if (!keep || !ta || keep.id !== selectedRef.current) return;
      if (document.activeElement && document.activeElement !== document.body) return;
      ta.focus({ preventScroll: true });
      const max = ta.value.length;
      ta.setSelectionRange(Math.min(keep.start, max), Math.min(keep.end, max));
    };
    window.addEventListener('focus', back);
    return () => {
      window.removeEventListener('focus', back);
      if (heldTimer.current) clearTimeout(heldTimer.current);
    };
  }, [releaseEditor]);

  // ---- editor bar width -----------------------------------------------------------------
  // In a narrow editor (the panel near its minimum size) the bar keeps every label on one
  // line by moving "Закрепить" and "Удалить" into a "⋯" menu.
  useEffect(() => {
    const bar = barRef.current;
    if (!bar || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setCompactBar(bar.clientWidth > 0 && bar.clientWidth < COMPACT_BAR_WIDTH));
    observer.observe(bar);
    return () => observer.disconnect();
  }, [selectedNote !== undefined]);

  useEffect(() => {
    if (!moreOpen) return;
    const close = (ev: Event) => {
      if (ev instanceof KeyboardEvent && ev.key !== 'Escape') return;
      if (ev.type === 'mousedown' && (ev.target as Element | null)?.closest?.('.bar-more')) return;
      setMoreOpen(false);
    };
    window.addEventListener('mousedown', close);
    window.addEventListener('keydown', close);
    return () => {
      window.removeEventListener('mousedown', close);
      window.removeEventListener('keydown', close);
    };
  }, [moreOpen]);
  useEffect(() => setMoreOpen(false), [selectedId, compactBar]);

  // ---- tray presence --------------------------------------------------------------------
  useEffect(() => {
    if (!insideApp) return;
    let alive = true;
    // Subscribed before asking, so a change between the two is not lost.
    const off = application.onTrayAvailability((shown) => {
      if (alive) setTrayShown(shown);
    });
    application.trayShown().then(
      (shown) => alive && setTrayShown(shown),
      (e) => console.warn('не удалось узнать, есть ли значок в трее:', e),
    );
    return () => {
      alive = false;
      off();
    };
  }, []);

  // ---- keyboard -------------------------------------------------------------------------
  useEffect(() => {
    const onKey = (ev: KeyboardEvent) => {
      const command = ev.ctrlKey || ev.metaKey;
      if (command && ev.key === 'n') {
        ev.preventDefault();
        void createAndWrite();
      } else if (command && ev.key === 'k') {
        ev.preventDefault();
        const s = searchRef.current;
        if (s) {
          s.focus();
          s.select();
        }
      } else if (command && ev.key === 'e') {
        ev.preventDefault();
        setPreview((p) => !p);
      } else if (ev.key === 'Escape' && dialogsRef.current.help) {
        setHelpOpen(false);
      } else if (ev.key === 'Escape' && dialogsRef.current.settings) {
        setSettingsOpen(false);
      } else if (ev.key === 'Escape' && dialogsRef.current.trash) {
        setTrashOpen(false);
      } else if (ev.key === 'Escape' && searchRef.current && document.activeElement === searchRef.current) {
        setSearch('');
        searchRef.current.blur();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [createAndWrite]);

  // ---- focus: the editor takes the caret at the end on a new selection or leaving preview --
  // The note picked when the list first arrives does not take the caret from where the user
  // already is (the search field, a dialog opened before the notes came).
  useLayoutEffect(() => {
    const elsewhere = startPick.current && document.activeElement !== null && document.activeElement !== document.body;
    startPick.current = false;
    const ta = editorRef.current;
    if (!ta || preview || elsewhere) return;
    ta.focus();
    const end = ta.value.length;
    ta.setSelectionRange(end, end);
  }, [selectedId, preview, selectedNote !== undefined]);

  // ---- theme ----------------------------------------------------------------------------
  useEffect(() => applyTheme(settings.theme), [settings.theme]);

  // ---- settings -------------------------------------------------------------------------
  const changeSetting = useCallback((patch: Partial<Settings>) => {
    const next: Settings = { ...settingsRef.current, ...patch };
    settingsRef.current = next;
    settingsChosen.current = true;
    setSettingsState(next);
    setSettingsError(null);
    void saveSettings(next, (reason) => {
      setSettingsError(`Не удалось сохранить настройки: ${reason}`);
      // The file keeps what it had, so the dialog goes back to that, unless a newer choice is
      // already on its way (its own answer settles the dialog then).
      if (settingsRef.current !== next) return;
      settingsRef.current = storedSettings.current;
      setSettingsState(storedSettings.current);
    }).then((ok) => {
      if (!ok) return;
      storedSettings.current = next;
      void broadcastSettingsChanged();
    });
  }, []);

  const changeAutostart = useCallback((on: boolean, box: HTMLInputElement) => {
    void setAutostartEnabled(on).then((ok) => {
      if (ok) {
        autostartRef.current = on;
        setAutostart(on);
      } else {
        // The box was flipped by the click; put it back to what is really registered.
        box.checked = autostartRef.current;
        setAutostartEcho((n) => n + 1);
      }
    });
  }, []);

  // ---- dialogs --------------------------------------------------------------------------
  const openSettings = () => {
    setDialogPos(null);
    setSettingsError(null);
    setHelpOpen(false);
    setTrashOpen(false);
    setSettingsOpen(true);
  };
  const openHelp = () => {
    setDialogPos(null);
    setSettingsOpen(false);
    setTrashOpen(false);
    setHelpOpen(true);
  };
  const openTrash = () => {
    setDialogPos(null);
    setSettingsOpen(false);
    setHelpOpen(false);
    setTrashOpen(true);
  };

  const startDrag = useCallback((ev: MouseEvent) => {
    const box = boxRef.current;
    if (!box) return;
    const r = box.getBoundingClientRect();
    ev.preventDefault();
    const dx = ev.clientX - r.left;
    const dy = ev.clientY - r.top;
    // Layout size, not the painted one: the opening animation briefly scales the box down.
    const w = box.offsetWidth || r.width;
    const h = box.offsetHeight || r.height;
    endDrag.current?.();
    const move = (e: MouseEvent) => {
      setDialogPos({
        x: Math.min(Math.max(0, e.clientX - dx), Math.max(0, window.innerWidth - w)),
        y: Math.min(Math.max(0, e.clientY - dy), Math.max(0, window.innerHeight - h)),
      });
    };
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      endDrag.current = null;
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
    endDrag.current = up;
  }, []);

  // ---- rendering ------------------------------------------------------------------------
  const filtering = search !== '' || activeTag !== null;
  const onWidgetDesk = selectedNote ? openIds.includes(selectedNote.id) : false;
  const pinButton = selectedNote && (
    <button
      type="button"
      onClick={() => {
        const note = current(selectedNote.id);
        if (note) applyChange({ ...note, pinned: !note.pinned, updatedAt: Date.now() });
      }}
    >
      {selectedNote.pinned ? 'Открепить' : 'Закрепить'}
    </button>
  );
  const deleteButton = selectedNote && (
    <button type="button" class="danger" onClick={() => void deleteNote(selectedNote.id)}>
      Удалить
    </button>
  );

  return (
    <div class="app" ref={appRef}>
      <div class={resting ? 'backdrop resting' : 'backdrop'} aria-hidden="true">
        <span class="blob blob-a" />
        <span class="blob blob-b" />
        <span class="blob blob-c" />
      </div>

      <aside class="sidebar glass">
        <div class="toolbar">
          <input
            ref={searchRef}
            class="search"
            type="text"
            placeholder="Поиск…  Ctrl+K"
            aria-label="Поиск"
            spellcheck={false}
            value={search}
            onInput={(ev) => setSearch(ev.currentTarget.value)}
          />
          <button type="button" class="primary btn-icon" title="Новая заметка — Ctrl+N" onClick={() => void createAndWrite()}>
            <PlusIcon />
          </button>
        </div>

        {/* Also while a tag is active, so the filter can always be cleared, even when no note
            carries any tag any more. */}
        {(stats.length > 0 || activeTag !== null) && (
          <div class="tags">
            {activeTag !== null ? (
              <button type="button" class="chip active" onClick={() => setActiveTag(null)}>
                #{activeTag} ✕
              </button>
            ) : (
              stats.slice(0, MAX_CHIPS).map((s) => (
                <button type="button" class="chip" key={s.tag} onClick={() => setActiveTag(s.tag)}>
                  #{s.tag} <span class="count">{s.count}</span>
                </button>
              ))
            )}
          </div>
        )}

        <NoteList
          notes={visibleNotes}
          selectedId={selectedId}
          filtering={filtering}
          onSelect={setSelectedId}
          scrollTopSignal={scrollTopSignal}
        />

        <div class="sidebar-foot">
          {insideApp && (
            <button type="button" class="ghost" onClick={openSettings}>
              <GearIcon />
              Настройки
            </button>
          )}
          <button type="button" class="ghost" onClick={openHelp}>
            <HelpIcon />
            Как размечать заметки
          </button>
          <button type="button" class="ghost" onClick={openTrash}>
            <TrashIcon />
            Корзина
          </button>
          {insideApp && !trayShown && (
            <button
              type="button"
              class="ghost quit"
              title="Закрыть Листорик вместе с виджетами"
              onClick={() => void application.exit().catch((e) => console.warn('не удалось выйти:', e))}
            >
              <QuitIcon />
              Выход
            </button>
          )}
        </div>
      </aside>

      <main class="editor glass">
        {selectedNote ? (
          <>
            <div class={compactBar ? 'editor-bar compact' : 'editor-bar'} ref={barRef}>
              {!compactBar && pinButton}
              <button type="button" title="Ctrl+E" onClick={() => setPreview((p) => !p)}>
                {preview ? 'Редактировать' : 'Просмотр'}
              </button>
              {insideApp &&
                (onWidgetDesk ? (
                  <button
                    type="button"
                    title="Закрыть виджет на рабочем столе"
                    onClick={() => {
                      const id = selectedNote.id;
                      void closeWidget(id)
                        .catch(() => {})
                        .then(() => setOpenIds(loadOpenList()));
                    }}
                  >
                    Убрать со стола
                  </button>
                ) : (
                  <button
                    type="button"
                    title="Показать заметку виджетом поверх окон"
                    onClick={() => {
                      const id = selectedNote.id;
                      void openWidget(id)
                        .catch(() => {})
                        .then(() => setOpenIds(loadOpenList()));
                    }}
                  >
                    На стол
                  </button>
                ))}
              <span class="spacer" />
              {compactBar ? (
                <span class="bar-more">
                  <button
                    type="button"
                    class="btn-icon more"
                    title="Ещё"
                    aria-haspopup="menu"
                    aria-expanded={moreOpen}
                    onClick={() => setMoreOpen((o) => !o)}
                  >
                    ⋯
                  </button>
                  {moreOpen && (
                    <div class="bar-menu" role="menu" onClick={() => setMoreOpen(false)}>
                      {pinButton}
                      {deleteButton}
                    </div>
                  )}
                </span>
              ) : (
                deleteButton
              )}
            </div>
            {preview ? (
              <PreviewPane note={selectedNote} ctx={previewCtx} />
            ) : (
              <textarea
                ref={editorRef}
                class="input"
                spellcheck={false}
                placeholder={EDITOR_PLACEHOLDER}
                value={
                  held.current && held.current.id === selectedNote.id && held.current.editor === editorRef.current
                    ? held.current.body
                    : selectedNote.body
                }
                onFocus={releaseEditor}
                onMouseDown={releaseEditor}
                onDragEnter={releaseEditor}
                onInput={(ev) => {
                  const note = current(selectedNote.id);
                  if (note) applyChange(withBody(note, ev.currentTarget.value), typingHere());
                }}
              />
            )}
          </>
        ) : (
          <div class="placeholder">
            <div class="placeholder-mark" aria-hidden="true">
              <SheetMark />
            </div>
            <p class="placeholder-title">Заметок пока нет</p>
            <p class="placeholder-hint">
              Пишите обычным текстом. <code>- [ ] дело</code> станет чек-листом, а <code>#тег</code> — меткой для
              поиска. Остальное — в справке «Как размечать заметки» внизу слева.
            </p>
            <button type="button" class="primary" onClick={() => void createAndWrite()}>
              Создать первую
            </button>
          </div>
        )}
        {/* The toasts rise from the top of this row: above the failed-save line while it is shown. */}
        <div class="toast-dock">
          {copied && selectedNote && <div class="toast">Скопировано</div>}
          {notice && (
            <div class="toast notice" role="status">
              {notice}
            </div>
          )}
          {saveError !== null && (
            <div
              class="save-error"
              role="alert"
              title="Текст остаётся в окне, программа повторяет запись сама. «Выход» не закроет программу, пока текст не сохранён."
            >
              Не сохранено: {saveError}
              {memoryOnly && ' — заметки пока хранятся только в памяти'}
            </div>
          )}
        </div>
      </main>

      {helpOpen && (
        <HelpDialog position={dialogPos} boxRef={boxRef} onClose={() => setHelpOpen(false)} onHeadMouseDown={startDrag} />
      )}
      {trashOpen && (
        <TrashDialog
          position={dialogPos}
          boxRef={boxRef}
          onClose={() => setTrashOpen(false)}
          onHeadMouseDown={startDrag}
          onRestore={(note) => bringBack(note, false)}
        />
      )}
      {undoDeletion.offered && <UndoToast onUndo={undoDeletion.undo} />}
      {settingsOpen && (
        <SettingsPart
          settings={settings}
          autostart={autostart}
          position={dialogPos}
          boxRef={boxRef}
          onClose={() => setSettingsOpen(false)}
          onHeadMouseDown={startDrag}
          onChange={changeSetting}
          onAutostart={changeAutostart}
          saveError={settingsError}
          onShortcut={(v) => changeSetting({ newNoteShortcut: v })}
          onImported={reloadNotes}
        />
      )}
    </div>
  );
}
