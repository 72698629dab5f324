// Text that follows the note one frame late. A key typed into an editor repaints the line it
// changed; text elsewhere in the window that the same key changes (a list row's title, a
// widget's title bar) is repainted in the same frame otherwise, and a software painter paints
// the one rectangle that holds both, which for a key in a note's title is several times the
// line. Drawn a frame later, each is its own small repaint and the key's frame is the line's.
import { Component } from 'preact';

/**
 * Runs `fn` once the frame being drawn is done: after the next animation frame's callbacks and
 * the painting that follows them. Returns what cancels it. A hidden page draws no frames, so
 * there it runs when the page is next drawn.
 */
export function afterNextFrame(fn: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  if (typeof requestAnimationFrame !== 'function') {
    timer = setTimeout(fn, 16);
    return () => clearTimeout(timer);
  }
  const frame = requestAnimationFrame(() => {
    timer = setTimeout(fn, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    if (timer !== undefined) clearTimeout(timer);
  };
}

/**
 * Whether a change now shown comes from keys typed in this window: its editor has the focus.
 * Only then is there a key's frame to keep small; a change saved in another window is drawn at
 * once, without asking for a frame (each frame asked for keeps the frame clock ticking a while).
 */
export function typingHere(): boolean {
  return document.hasFocus() && document.activeElement instanceof HTMLTextAreaElement;
}

/** A component's redraw put off to the frame after; a newer one replaces a waiting one. */
export class LateRedraw {
  private cancel: (() => void) | null = null;

  constructor(private readonly redraw: () => void) {}

  schedule() {
    this.cancel ??= afterNextFrame(() => {
      this.cancel = null;
      this.redraw();
    });
  }

  /** The component drew (or went away): what was waiting is moot. */
  drop() {
    this.cancel?.();
    this.cancel = null;
  }
}

interface LateTextProps {
  text: string;
}

/** A piece of text shown one frame after a key typed here changes it, and at once otherwise. */
export class LateText extends Component<LateTextProps> {
  private late = new LateRedraw(() => this.forceUpdate());

  shouldComponentUpdate(next: LateTextProps) {
    if (next.text === this.props.text) return false;
    if (!typingHere()) return true;
    this.late.schedule();
    return false;
  }

  componentWillUnmount() {
    this.late.drop();
  }

  render({ text }: LateTextProps) {
    this.late.drop();
    return text;
  }
}
