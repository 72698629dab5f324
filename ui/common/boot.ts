// What the host puts into a widget's document before its first frame: the system's light or
// dark choice and the stored settings (window.__listorikBoot, set by a script the host runs at
// the document's start, or handed over with the note to a document loaded ahead). With them
// the first frame is painted in the theme it keeps. They are a head start only: the document
// still asks the host and follows changes as before.
import { overlaySettings, type Settings } from './settings';

export interface Boot {
  /** The desktop's preference, for the "auto" theme. */
  system: 'dark' | 'light';
  settings: Settings;
  /** Whether a tray shows the program's item (the panel then needs no "Выход" of its own). */
  trayShown: boolean;
}

let boot: Boot | null | undefined;

function read(value: unknown): Boot | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const v = value as Record<string, unknown>;
  if (v.theme !== 'dark' && v.theme !== 'light') return null;
  return { system: v.theme, settings: overlaySettings(v.settings), trayShown: v.trayShown !== false };
}

/** The host's record, read once; null when there is none or it is not of the expected shape. */
export function bootRecord(): Boot | null {
  if (boot === undefined) boot = read(typeof window === 'undefined' ? undefined : (window as any).__listorikBoot);
  return boot;
}

/** Replaces the record (a spare document handed its note gets a fresh one). */
export function setBootRecord(value: unknown): void {
  boot = read(value);
}

/** The theme the root element shows first: the chosen one, or the desktop's for "auto". */
export function bootTheme(): 'dark' | 'light' | null {
  const b = bootRecord();
  if (!b) return null;
  return b.settings.theme === 'auto' ? b.system : b.settings.theme;
}
