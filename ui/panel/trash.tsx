// The trash of the panel: the "Заметка удалена" toast that takes a deletion back, and the
// "Корзина" dialog that lists deleted notes, restores them or removes them for good.
import type { Ref } from 'preact';
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import type { Note } from '../notes/note';
import { relativeTime } from '../notes/text';
import { emptyTrash, listTrash } from '../notes/trash';
import { DialogFrame, type DialogPosition } from './dialogs';
import './extras.css';

export const UNDO_MS = 6000;

/** A deletion that can still be taken back: the record as the panel held it just before. */
export interface Deletion {
  note: Note;
  onDesk: boolean;
}

function isTextField(el: Element | null): boolean {
  if (!el) return false;
  if (el instanceof HTMLTextAreaElement) return !el.readOnly;
  if (el instanceof HTMLInputElement) return !['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color'].includes(el.type);
  return el instanceof HTMLElement && el.isContentEditable;
}

/**
 * The last deletion, offered back for UNDO_MS. Ctrl+Z takes it back too, unless the focus is
 * in a text field the user has typed into since: there Ctrl+Z belongs to the text. (The editor
 * takes the focus by itself after a deletion; a field with nothing typed has nothing to undo.)
 */
export function useUndoDeletion(restore: (d: Deletion) => void) {
  const [offered, setOffered] = useState<Deletion | null>(null);
  const offeredRef = useRef<Deletion | null>(null);
  const typedSince = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const restoreRef = useRef(restore);
  restoreRef.current = restore;

  const set = useCallback((d: Deletion | null) => {
    offeredRef.current = d;
    setOffered(d);
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    if (d) {
      typedSince.current = false;
      timer.current = setTimeout(() => set(null), UNDO_MS);
    }
  }, []);

  const undo = useCallback(() => {
    const d = offeredRef.current;
    if (!d) return;
    set(null);
    restoreRef.current(d);
  }, [set]);

  useEffect(() => {
    const onInput = () => {
      typedSince.current = true;
    };
    const onKey = (ev: KeyboardEvent) => {
      if (!offeredRef.current) return;
      if (!(ev.ctrlKey || ev.metaKey) || ev.shiftKey || ev.altKey || ev.key.toLowerCase() !== 'z') return;
      if (isTextField(document.activeElement) && typedSince.current) return;
      ev.preventDefault();
      undo();
    };
    window.addEventListener('input', onInput, true);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('input', onInput, true);
      window.removeEventListener('keydown', onKey);
      if (timer.current) clearTimeout(timer.current);
    };
  }, [undo]);

  const offer = useCallback((d: Deletion) => set(d), [set]);
  return { offered, offer, undo };
}

export function UndoToast({ onUndo }: { onUndo: () => void }) {
  return (
    <div class="toast undo-toast" role="status">
      <span>Заметка удалена</span>
      <button type="button" class="undo-button" onClick={onUndo}>
        Вернуть
      </button>
    </div>
  );
}

export function TrashIcon() {
  return (
    <svg
      width="15"
      height="15"
      viewBox="0 0 24 24"
      aria-hidden="true"
      focusable="false"
      fill="none"
      stroke="currentColor"
      stroke-linecap="round"
      stroke-linejoin="round"
      stroke-width="1.9"
    >
      <path d="M4 7h16M9.5 7V4.5h5V7M6.5 7l1 13h9l1-13M10 11v5.5M14 11v5.5" />
    </svg>
  );
}

interface TrashDialogProps {
  position: DialogPosition | null;
  boxRef: Ref<HTMLDivElement>;
  onClose: () => void;
  onHeadMouseDown: (ev: MouseEvent) => void;
  /** Brings the note back into the panel; answers when the record is live again. */
  onRestore: (note: Note) => Promise<void>;
}

export function TrashDialog(p: TrashDialogProps) {
  const [items, setItems] = useState<Note[] | null>(null);
  const [confirming, setConfirming] = useState(false);

  const reload = useCallback(() => {
    listTrash().then(setItems, (e) => {
      console.warn('не удалось прочитать корзину:', e);
      setItems([]);
    });
  }, []);
  useEffect(reload, [reload]);

  const restore = async (note: Note) => {
    try {
      await p.onRestore(note);
    } finally {
      reload();
    }
  };

  const empty = async () => {
    const ids = (items ?? []).map((n) => n.id);
    setConfirming(false);
    try {
      await emptyTrash(ids);
    } catch (e) {
      console.warn('не удалось очистить корзину:', e);
    }
    reload();
  };

  return (
    <DialogFrame
      className="modal glass trash"
      title="Корзина"
      position={p.position}
      boxRef={p.boxRef}
      onClose={p.onClose}
      onHeadMouseDown={p.onHeadMouseDown}
    >
      {items !== null && items.length === 0 && <p class="trash-empty">Корзина пуста</p>}
      {items !== null && items.length > 0 && (
        <>
          <ul class="trash-list">
            {items.map((n) => (
              <li class="trash-item" key={n.id}>
                <div class="trash-text">
                  <div class="trash-title">{n.title || <span class="muted">Без названия</span>}</div>
                  <div class="trash-when">{relativeTime(n.deletedAt ?? 0)}</div>
                </div>
                <button type="button" class="trash-restore" onClick={() => void restore(n)}>
                  Восстановить
                </button>
              </li>
            ))}
          </ul>
          {confirming ? (
            <div class="trash-confirm" role="alertdialog">
              <span>Удалить навсегда {items.length} заметок?</span>
              <button type="button" class="danger" onClick={() => void empty()}>
                Удалить
              </button>
              <button type="button" onClick={() => setConfirming(false)}>
                Отмена
              </button>
            </div>
          ) : (
            <button type="button" class="danger trash-empty-all" onClick={() => setConfirming(true)}>
              Очистить корзину
            </button>
          )}
        </>
      )}
    </DialogFrame>
  );
}
