// The panel's rendered preview of the open note. Loaded with the Markdown renderer and the
// sanitiser when a preview is first shown: the panel opens on the editor.
import { useRef } from 'preact/hooks';
import type { Note } from '../notes/note';
import { NoteBody } from '../notes/noteBody';
import { handlePreviewClick, handlePreviewMouseUp, type PreviewContext } from '../notes/preview';

/** The note's Markdown, rendered once per body. */
export function PreviewPane({ note, ctx }: { note: Note; ctx: PreviewContext }) {
  const ref = useRef<HTMLDivElement>(null);
  return (
    <NoteBody
      class="preview"
      body={note.body}
      divRef={ref}
      onClick={(ev) => ref.current && handlePreviewClick(ev, ref.current, ctx)}
      onMouseUp={(ev) => ref.current && handlePreviewMouseUp(ev, ref.current, ctx)}
    />
  );
}
