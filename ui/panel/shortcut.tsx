// The settings dialog's field for the global new-note shortcut: it records a key combination,
// "Нет" turns the shortcut off, and the host's answer says whether the grab worked.
import { useEffect, useState } from 'preact/hooks';
import { insideApp, request } from '../shell';

export const DEFAULT_SHORTCUT = 'Ctrl+Alt+N';

const NAMED: Record<string, string> = {
  Space: 'Space',
  Insert: 'Insert',
  Delete: 'Delete',
  Home: 'Home',
  End: 'End',
  PageUp: 'PageUp',
  PageDown: 'PageDown',
  Pause: 'Pause',
  PrintScreen: 'Print',
  Backspace: 'Backspace',
};

type KeyLike = Pick<KeyboardEvent, 'code' | 'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey'>;

/**
 * The combination a key press makes, as the settings keep it ("Ctrl+Alt+N"), or null while
 * only modifiers are down, for keys the grabber does not name, and without Ctrl, Alt or Super
 * (a plain or Shift-only key would be taken from every program's typing). The physical key
 * counts, so a Cyrillic layout records the same letters.
 */
export function comboFromEvent(ev: KeyLike): string | null {
  let key: string | undefined;
  const code = ev.code ?? '';
  if (/^Key[A-Z]$/.test(code)) key = code.slice(3);
  else if (/^Digit[0-9]$/.test(code)) key = code.slice(5);
  else if (/^F([1-9]|1[0-9]|2[0-4])$/.test(code)) key = code;
  else key = NAMED[code];
  if (!key) return null;
  if (!(ev.ctrlKey || ev.altKey || ev.metaKey)) return null;
  const parts: string[] = [];
  if (ev.ctrlKey) parts.push('Ctrl');
  if (ev.altKey) parts.push('Alt');
  if (ev.shiftKey) parts.push('Shift');
  if (ev.metaKey) parts.push('Super');
  parts.push(key);
  return parts.join('+');
}

interface Status {
  supported: boolean;
  shortcut: string;
  state: 'off' | 'active' | 'taken' | 'unsupported';
}

async function shortcutStatus(): Promise<Status | null> {
  if (!insideApp) return null;
  try {
    return await request<Status>('notes.shortcut_status');
  } catch {
    return null;
  }
}

interface ShortcutFieldProps {
  value: string;
  onChange: (value: string) => void;
}

export function ShortcutField({ value, onChange }: ShortcutFieldProps) {
  const [recording, setRecording] = useState(false);
  const [status, setStatus] = useState<Status | null>(null);

  // The host grabs the new combination when it hears "settings-changed"; ask again a moment
  // after each change so the answer is about the combination shown.
  useEffect(() => {
    let alive = true;
    const ask = () => shortcutStatus().then((s) => alive && setStatus(s));
    void ask();
    const t = setTimeout(ask, 400);
    return () => {
      alive = false;
      clearTimeout(t);
    };
  }, [value]);

  if (status && !status.supported) {
    return (
      <div class="field shortcut">
        <span class="field-label">Горячая клавиша новой заметки</span>
        <p class="shortcut-note">В этом сеансе рабочего стола программы не могут задавать общие сочетания клавиш.</p>
      </div>
    );
  }

  const onKeyDown = (ev: KeyboardEvent) => {
    // The panel's own shortcuts must not act while a combination is being recorded.
    ev.preventDefault();
    ev.stopPropagation();
    if (ev.key === 'Escape') {
      setRecording(false);
      return;
    }
    const combo = comboFromEvent(ev);
    if (!combo) return;
    setRecording(false);
    if (combo !== value) onChange(combo);
  };

  const taken = status?.state === 'taken' && status.shortcut === value && value !== '';
  return (
    <div class="field shortcut">
      <span class="field-label">Горячая клавиша новой заметки</span>
      <div class="shortcut-row">
        <button
          type="button"
          class={recording ? 'shortcut-key recording' : 'shortcut-key'}
          onClick={() => setRecording(true)}
          onKeyDown={recording ? onKeyDown : undefined}
          onBlur={() => setRecording(false)}
        >
          {recording ? 'Нажмите сочетание…' : value || 'Нет'}
        </button>
        <button type="button" class="shortcut-off" disabled={value === ''} onClick={() => onChange('')}>
          Нет
        </button>
      </div>
      {taken && <p class="shortcut-taken">Сочетание занято другой программой</p>}
    </div>
  );
}
