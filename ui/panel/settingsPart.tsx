// The settings dialog with its shortcut field and its files section, one module loaded when
// the dialog is first opened.
import type { ComponentProps } from 'preact';
import { SettingsDialog } from './dialogs';
import { FilesSection } from './files';
import { ShortcutField } from './shortcut';

type Props = Omit<ComponentProps<typeof SettingsDialog>, 'children'> & {
  onShortcut: (value: string) => void;
  onImported: () => void;
};

export function SettingsPart({ onShortcut, onImported, ...dialog }: Props) {
  return (
    <SettingsDialog {...dialog}>
      <ShortcutField value={dialog.settings.newNoteShortcut} onChange={onShortcut} />
      <FilesSection onImported={onImported} />
    </SettingsDialog>
  );
}
