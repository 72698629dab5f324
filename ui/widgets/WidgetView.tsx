// Placeholder widget view (replaced by the real one).
export function WidgetView({ noteId }: { noteId: string }) {
  return <div class="sticky">{noteId}</div>;
}
