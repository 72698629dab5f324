// The "Корзина" dialog: lists deleted notes, restores them or removes them for good. Loaded
// when the dialog is first opened.
import type { Ref } from 'preact';
import { useCallback, useEffect, useState } from 'preact/hooks';
import type { Note } from '../notes/note';
import { NOTES_OBJECT, plural } from '../common/plural';
import { relativeTime } from '../notes/text';
import { emptyTrash, listTrash } from '../notes/trash';
import { DialogFrame, type DialogPosition } from './dialogs';
import './extras.css';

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
              <span>{`Удалить навсегда ${items.length} ${plural(items.length, NOTES_OBJECT)}?`}</span>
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
