// A note made from anywhere with the global shortcut: its widget opens straight in editing
// mode and takes the keyboard focus, so the user can type at once.
import { insideApp, windows } from '../shell';
import { loadGeometry, markOpen, widgetLabel, widgetUrl, widgetWindowOptions } from './windows';

/** The widget's address with editing mode asked for. */
export const editingUrl = (noteId: string) => widgetUrl(noteId) + '&edit=1';

export async function openWidgetForEditing(noteId: string): Promise<void> {
  if (!insideApp) return;
  await markOpen(noteId, true);
  await windows.create({ ...widgetWindowOptions(noteId, loadGeometry(noteId)), url: editingUrl(noteId) });
  try {
    await windows.focus(widgetLabel(noteId));
  } catch {
    // The window manager may refuse focus; the widget is open for editing all the same.
  }
}
