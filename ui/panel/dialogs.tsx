// The panel's two modal dialogs (settings and the markup guide) and the frame they share:
// a dimming layer that closes on an outside click and a header that drags the box.
import type { ComponentChildren, Ref } from 'preact';
import { useRef } from 'preact/hooks';
import type { Settings, Theme } from '../common/settings';

export interface DialogPosition {
  x: number;
  y: number;
}

interface FrameProps {
  className: string;
  title: string;
  position: DialogPosition | null;
  boxRef: Ref<HTMLDivElement>;
  onClose: () => void;
  onHeadMouseDown: (ev: MouseEvent) => void;
  children: ComponentChildren;
}

export function DialogFrame({ className, title, position, boxRef, onClose, onHeadMouseDown, children }: FrameProps) {
  // A drag that starts on the header and ends over the dimming layer must not close the dialog:
  // only a press and release both on the layer itself count as a click outside.
  const pressedOnBack = useRef(false);
  const style = position ? { position: 'fixed', left: `${position.x}px`, top: `${position.y}px`, margin: '0' } : undefined;
  return (
    <div
      class="modal-back"
      onMouseDown={(ev) => {
        pressedOnBack.current = ev.target === ev.currentTarget;
      }}
      onClick={(ev) => {
        if (ev.target === ev.currentTarget && pressedOnBack.current) onClose();
        pressedOnBack.current = false;
      }}
    >
      <div class={className} ref={boxRef} style={style} role="dialog" aria-modal="true" aria-label={title}>
        <header class="modal-head" onMouseDown={onHeadMouseDown}>
          <h2>{title}</h2>
          <button type="button" class="modal-close" title="Закрыть" onClick={onClose}>
            ✕
          </button>
        </header>
        {children}
      </div>
    </div>
  );
}

const THEME_CHOICES: ReadonlyArray<[Theme, string]> = [
  ['auto', 'Как в системе'],
  ['dark', 'Тёмное'],
  ['light', 'Светлое'],
];

interface SettingsDialogProps {
  settings: Settings;
  autostart: boolean;
  position: DialogPosition | null;
  boxRef: Ref<HTMLDivElement>;
  onClose: () => void;
  onHeadMouseDown: (ev: MouseEvent) => void;
  onChange: (patch: Partial<Settings>) => void;
  onAutostart: (on: boolean, box: HTMLInputElement) => void;
  /** Why the last change was not stored; the choices shown are then the stored ones. */
  saveError?: string | null;
  /** Further sections at the end of the dialog. */
  children?: ComponentChildren;
}

export function SettingsDialog(p: SettingsDialogProps) {
  return (
    <DialogFrame
      className="modal glass"
      title="Настройки"
      position={p.position}
      boxRef={p.boxRef}
      onClose={p.onClose}
      onHeadMouseDown={p.onHeadMouseDown}
    >
      <div class="field">
        <span class="field-label">Оформление</span>
        <div class="segmented" role="group" aria-label="Оформление">
          {THEME_CHOICES.map(([value, label]) => (
            <button
              type="button"
              key={value}
              class={p.settings.theme === value ? 'seg on' : 'seg'}
              aria-pressed={p.settings.theme === value}
              onClick={() => p.onChange({ theme: value })}
            >
              {label}
            </button>
          ))}
        </div>
      </div>
      <label class="setting">
        <input
          type="checkbox"
          checked={p.autostart}
          onChange={(ev) => p.onAutostart(ev.currentTarget.checked, ev.currentTarget)}
        />
        Запускать вместе с Windows
      </label>
      <label class="setting">
        <input
          type="checkbox"
          checked={p.settings.startMode === 'widgets'}
          onChange={(ev) => p.onChange({ startMode: ev.currentTarget.checked ? 'widgets' : 'window' })}
        />
        Открывать не панель, а виджеты по иконке в трее
      </label>
      <label class="setting">
        <input
          type="checkbox"
          checked={p.settings.collapseAfterCopy}
          onChange={(ev) => p.onChange({ collapseAfterCopy: ev.currentTarget.checked })}
        />
        Сворачивать виджет после копирования
      </label>
      <label class="setting">
        <input
          type="checkbox"
          checked={p.settings.widgetsOnAllDesktops}
          onChange={(ev) => p.onChange({ widgetsOnAllDesktops: ev.currentTarget.checked })}
        />
        Показывать виджеты на всех рабочих столах
      </label>
      {p.saveError && (
        <p class="settings-error danger" role="alert">
          {p.saveError}
        </p>
      )}
      {p.children}
    </DialogFrame>
  );
}

interface HelpDialogProps {
  position: DialogPosition | null;
  boxRef: Ref<HTMLDivElement>;
  onClose: () => void;
  onHeadMouseDown: (ev: MouseEvent) => void;
}

export function HelpDialog(p: HelpDialogProps) {
  return (
    <DialogFrame
      className="modal glass help"
      title="Как размечать заметки"
      position={p.position}
      boxRef={p.boxRef}
      onClose={p.onClose}
      onHeadMouseDown={p.onHeadMouseDown}
    >
      <div class="help-scroll">
        <p class="help-lead">
          Заметка — обычный текст. Несколько знаков превращают его в списки, заголовки и поля, которые копируются
          щелчком.
        </p>
        <dl class="help-list">
          <dt>
            <code># Заголовок</code>
          </dt>
          <dd>Крупная строка. Первая строка заметки становится её названием в списке.</dd>
          <dt>
            <code>`значение`</code>
          </dt>
          <dd>
            По одной обратной кавычке с каждой стороны. Кусок внутри строки становится полем: в просмотре щелчок
            забирает его в буфер целиком.
          </dd>
          <dt>
            <code>```</code>
          </dt>
          <dd>
            По три кавычки на отдельных строках до и после — блок из нескольких строк. Копируется весь разом, вместе с
            переводами строк.
          </dd>
          <dt>
            <code>- [ ] дело</code>
          </dt>
          <dd>
            Пункт со снятой галочкой, <code>- [x]</code> — с поставленной. В просмотре галочки переключаются щелчком,
            счёт видно в списке заметок.
          </dd>
          <dt>
            <code>- пункт</code>
          </dt>
          <dd>Обычный список.</dd>
          <dt>
            <code>#тег</code>
          </dt>
          <dd>Метка. Теги собираются над списком, щелчок по тегу отбирает заметки.</dd>
          <dt>
            <code>**жирный**</code> <code>*курсив*</code> <code>~~зачёркнутый~~</code>
          </dt>
          <dd>Выделение внутри строки.</dd>
          <dt>
            <code>[название](адрес)</code>
          </dt>
          <dd>Ссылка. Щелчок копирует адрес, а не уводит из приложения.</dd>
          <dt>
            <code>&gt; цитата</code>
          </dt>
          <dd>Строка с отчёркиванием сбоку.</dd>
        </dl>
        <p class="help-foot">
          Набирать знаки вручную не обязательно: в виджете есть панель кнопок внизу. Кнопки смотрят на выделение —
          например, «для копирования» сделает полем выделенный кусок строки и блоком несколько строк. А любое
          выделение мышью в просмотре копируется само.
        </p>
      </div>
    </DialogFrame>
  );
}
