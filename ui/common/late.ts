// A key's render put off to the frame after the key's. The engine paints a key typed into a
// textarea by itself; the render the key causes (a list row's title, a widget's title bar, the
// chips) then holds up the key's frame by its own script, and in the same frame a software
// painter repaints the one rectangle that holds both the line and the text it changed, which
// for a key in a note's title is several times the line. Rendered a frame later, the key's
// frame is the line's alone.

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

/** A run put off to the frame after; asking again while one waits asks for nothing more. */
export class FrameAfter {
  private cancel: (() => void) | null = null;

  constructor(private readonly run: () => void) {}

  schedule(): void {
    this.cancel ??= afterNextFrame(() => {
      this.cancel = null;
      this.run();
    });
  }

  /** What waited is moot (done another way, or the view goes); whether anything waited. */
  drop(): boolean {
    const waited = this.cancel !== null;
    this.cancel?.();
    this.cancel = null;
    return waited;
  }
}

/**
 * Whether a change now shown comes from keys typed in this window: its editor has the focus.
 * Only then is there a key's frame to keep small; a change saved in another window is drawn at
 * once, without asking for a frame (each frame asked for keeps the frame clock ticking a while).
 */
export function typingHere(): boolean {
  return document.hasFocus() && document.activeElement instanceof HTMLTextAreaElement;
}
