// Settings and start-with-the-system operations shared by the panel and every widget. The host
// owns the settings file; this side only asks for it, sends it whole and tells other windows.
import { autostart, emit, insideApp, invoke, listen } from '../shell';

export type StartMode = 'window' | 'widgets';
export type Theme = 'auto' | 'dark' | 'light';

export interface Settings {
  startMode: StartMode;
  collapseAfterCopy: boolean;
  theme: Theme;
  /** Widgets show on every workspace. */
  widgetsOnAllDesktops: boolean;
  /** The global combination that makes a new note, "Ctrl+Alt+N"; empty: none. */
  newNoteShortcut: string;
}

export const DEFAULT_SETTINGS: Readonly<Settings> = Object.freeze({
  startMode: 'window',
  collapseAfterCopy: false,
  theme: 'auto',
  widgetsOnAllDesktops: true,
  newNoteShortcut: 'Ctrl+Alt+N',
});

const SETTINGS_CHANGED = 'settings-changed';

const START_MODES: readonly string[] = ['window', 'widgets'];
const THEMES: readonly string[] = ['auto', 'dark', 'light'];

/**
 * Lays the host's answer over the defaults. A field that is missing or of an unexpected shape
 * keeps its default, so a confused answer can never put an unusable value into the views.
 */
export function overlaySettings(answer: unknown): Settings {
  const out: Settings = { ...DEFAULT_SETTINGS };
  if (!answer || typeof answer !== 'object' || Array.isArray(answer)) return out;
  const a = answer as Record<string, unknown>;
  if (typeof a.startMode === 'string' && START_MODES.includes(a.startMode)) out.startMode = a.startMode as StartMode;
  if (typeof a.collapseAfterCopy === 'boolean') out.collapseAfterCopy = a.collapseAfterCopy;
  if (typeof a.theme === 'string' && THEMES.includes(a.theme)) out.theme = a.theme as Theme;
  if (typeof a.widgetsOnAllDesktops === 'boolean') out.widgetsOnAllDesktops = a.widgetsOnAllDesktops;
  if (typeof a.newNoteShortcut === 'string') out.newNoteShortcut = a.newNoteShortcut;
  return out;
}

/** The stored settings over the defaults; any failure gives the defaults without a word. */
export async function loadSettings(): Promise<Settings> {
  if (!insideApp) return { ...DEFAULT_SETTINGS };
  try {
    return overlaySettings(await invoke('get_settings'));
  } catch {
    // A missing or broken settings file is normal on a first run: the defaults stand in.
    return { ...DEFAULT_SETTINGS };
  }
}

/**
 * Sends the whole record to the host; false (with a console warning) when it was not stored,
 * and then `onFailure` hears the host's reason.
 */
export async function saveSettings(settings: Settings, onFailure?: (reason: string) => void): Promise<boolean> {
  if (!insideApp) return false;
  try {
    await invoke('set_settings', {
      settings: {
        startMode: settings.startMode,
        collapseAfterCopy: settings.collapseAfterCopy,
        theme: settings.theme,
        widgetsOnAllDesktops: settings.widgetsOnAllDesktops,
        newNoteShortcut: settings.newNoteShortcut,
      },
    });
    return true;
  } catch (e) {
    console.warn('не удалось сохранить настройки:', e);
    onFailure?.(e instanceof Error ? e.message : String(e));
    return false;
  }
}

/** Tells every window that the stored settings changed. */
export async function broadcastSettingsChanged(): Promise<void> {
  if (!insideApp) return;
  try {
    await emit(SETTINGS_CHANGED, null);
  } catch (e) {
    // The settings are stored already; other windows pick them up on their next load.
    console.warn('не удалось разослать изменение настроек:', e);
  }
}

/** Subscribes to "settings-changed"; the cancel function is returned at once. */
export function onSettingsChanged(callback: () => void): () => void {
  if (!insideApp) return () => {};
  return listen(SETTINGS_CHANGED, () => callback());
}

/** Whether the program starts together with the user's session; false on any failure. */
export async function isAutostartEnabled(): Promise<boolean> {
  if (!insideApp) return false;
  try {
    return (await autostart.isEnabled()) === true;
  } catch {
    return false;
  }
}

/** Registers or unregisters start with the session; false (with a warning) on failure. */
export async function setAutostartEnabled(on: boolean): Promise<boolean> {
  if (!insideApp) return false;
  try {
    await (on ? autostart.enable() : autostart.disable());
    return true;
  } catch (e) {
    console.warn('не удалось изменить автозапуск:', e);
    return false;
  }
}
