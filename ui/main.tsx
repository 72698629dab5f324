// Document entry: a non-empty "sticky" query parameter makes this document a widget's.
import { render } from 'preact';
import { PanelView } from './panel/PanelView';
import { WidgetView } from './widgets/WidgetView';

const root = document.getElementById('root')!;
const stickyId = new URLSearchParams(window.location.search).get('sticky');

if (stickyId) {
  document.documentElement.classList.add('sticky-mode');
  render(<WidgetView noteId={stickyId} />, root);
} else {
  render(<PanelView />, root);
}
