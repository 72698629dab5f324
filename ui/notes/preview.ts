// What a click or a mouse release inside a rendered note does: ticks a task box, copies an
// inline field, a code block or a link's address, or copies the text selected with the mouse.
import { toggleTaskItem } from './markdown';
import type { Note } from './note';
import { withBody } from './text';

/** The body each preview element's HTML was rendered from, as its renderer last put it in. */
export const shownBodies = new WeakMap<Element, string>();

const taskLayout = (body: string) => body.replace(/\[[ xX]\]/g, '[ ]');

/** What a view gives the preview handlers: its note, how to update it, its copy feedback. */
export interface PreviewContext {
  note(): Note | null | undefined;
  update(next: Note): void;
  copied(): void;
}

const ELEMENT_NODE = 1;
const TEXT_NODE = 3;

function elementOf(target: EventTarget | Node | null | undefined): Element | null {
  const node = target as Node | null | undefined;
  if (!node || typeof node.nodeType !== 'number') return null;
  return node.nodeType === ELEMENT_NODE ? (node as Element) : node.parentElement;
}

/** The text a click on this element copies: a code element's text, else a link's href. */
export function copyTargetText(el: Element | null | undefined): string | null {
  if (!el) return null;
  const code = el.closest('code');
  if (code) return (code.textContent ?? '').trim() || null;
  const link = el.closest('a');
  if (link) return link.getAttribute('href') || null;
  return null;
}

/** Puts text on the clipboard; true when it got there. Never fails. */
export async function copyText(text: string): Promise<boolean> {
  try {
    const clipboard = globalThis.navigator?.clipboard;
    if (clipboard && typeof clipboard.writeText === 'function') {
      await clipboard.writeText(text);
      return true;
    }
  } catch {
    // refused (no user gesture, no permission): the copy command below may still work
  }
  try {
    // Selecting the hidden text area takes away the user's selection and focus; both come back.
    const selection = document.getSelection();
    const ranges = selection ? Array.from({ length: selection.rangeCount }, (_, i) => selection.getRangeAt(i)) : [];
    const focused = document.activeElement as HTMLElement | null;
    const area = document.createElement('textarea');
    area.value = text;
    area.setAttribute('readonly', '');
    area.style.position = 'fixed';
    area.style.opacity = '0';
    document.body.appendChild(area);
    try {
      area.select();
      area.setSelectionRange(0, text.length);
      return document.execCommand('copy') === true;
    } finally {
      area.remove();
      try {
        focused?.focus?.({ preventScroll: true });
        if (selection && ranges.length > 0) {
          selection.removeAllRanges();
          for (const r of ranges) selection.addRange(r);
        }
      } catch {
        // best effort: the copy itself has already happened or failed
      }
    }
  } catch {
    return false;
  }
}

/** The trimmed selected text when the selection was started inside the container. */
export function selectionTextWithin(container: Element): string | null {
  const selection = (container.ownerDocument ?? document).getSelection();
  if (!selection || selection.rangeCount === 0 || selection.isCollapsed) return null;
  const text = selection.toString().trim();
  if (!text) return null;
  const anchor = selection.anchorNode;
  const start = anchor && anchor.nodeType === TEXT_NODE ? anchor.parentElement : elementOf(anchor);
  return start && container.contains(start) ? text : null;
}

function copyWithFeedback(text: string, ctx: PreviewContext): void {
  void copyText(text).then((ok) => {
    if (ok) ctx.copied();
  });
}

/** Click inside the preview: tick a box, or copy a field, code block or link address. */
export function handlePreviewClick(ev: MouseEvent, container: HTMLElement, ctx: PreviewContext): void {
  const target = elementOf(ev.target);
  // Nothing in a note navigates the window: links copy their address (below), and whatever
  // else could follow an address or submit something does nothing.
  if (target?.closest(NAVIGATING)) ev.preventDefault();
  const note = ctx.note();
  if (!note) return;
  // The release of a drag has already copied the selection; its click does nothing more.
  if (selectionTextWithin(container) !== null) return;
  if (!target) return;

  const cb = target.getAttribute('data-cb');
  if (cb !== null) {
    ev.preventDefault();
    // The boxes shown may still belong to the text before its latest change. Their numbers
    // hold as long as only box states changed since (quick ticks in a row); otherwise the
    // click waits for the new rendering.
    if (container.getAttribute('aria-busy') === 'true') {
      const shown = shownBodies.get(container);
      if (shown === undefined || taskLayout(shown) !== taskLayout(note.body)) return;
    }
    const n = /^\d+$/.test(cb) ? Number(cb) : -1;
    ctx.update(withBody(note, toggleTaskItem(note.body, n)));
    return;
  }

  const text = copyTargetText(target);
  if (text) {
    ev.preventDefault();
    copyWithFeedback(text, ctx);
  }
}

const NAVIGATING = 'a, area, button, input[type="submit" i], input[type="image" i], input[type="reset" i]';

/** Mouse button released inside the preview: copy the selection made there. */
export function handlePreviewMouseUp(_ev: MouseEvent, container: HTMLElement, ctx: PreviewContext): void {
  const text = selectionTextWithin(container);
  if (text !== null) copyWithFeedback(text, ctx);
}
