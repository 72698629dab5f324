// The trash of the panel: the "Заметка удалена" toast that takes a deletion back, and the
// trash icon. The "Корзина" dialog is in trashDialog.tsx, loaded when it is first opened.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import type { Note } from '../notes/note';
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
