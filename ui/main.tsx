// Document entry of the panel. A non-empty "sticky" query parameter makes this document a
// widget's: widget windows are opened on widget.html, whose script leaves the panel's code out,
// and on this address the widget's script is loaded on demand.
// The panel's own rules; main.css (linked by both documents) holds what a widget needs too.
import './style/panel.css';
import { render } from 'preact';
import { bootTheme } from './common/boot';
import { setTheme } from './common/theme';
import { PanelView } from './panel/PanelView';

const stickyId = new URLSearchParams(window.location.search).get('sticky');

if (stickyId) {
  void import('./widget');
} else {
  // The host's record of the theme: the first frame is painted in the theme that stays.
  const theme = bootTheme();
  if (theme) setTheme(theme);
  render(<PanelView />, document.getElementById('root')!);
}
