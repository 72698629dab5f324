// The sanitiser for the raw HTML a note may hold. Besides taking out scripts, it keeps a note
// inside its own box and off the network:
// - nothing is fetched from anywhere but the application's origin: an image with an address
//   elsewhere becomes a placeholder that shows the address; every other way of loading
//   something (srcset, poster, background, SVG references, CSS url()) is taken out;
// - nothing styles or reaches the rest of the window: no <style>, no classes or ids that could
//   match the application's own, inline styles only from a list of harmless properties, no
//   popovers, dialogs, forms or areas, no access keys or autofocus;
// - nothing navigates: areas and forms are gone; links stay (a click copies their address).
// The sanitising library is loaded when a note first needs it (loadSanitiser): most notes hold
// no raw HTML, and a widget document that never shows any does not load, compile and keep it.
import type { Config, DOMPurify as Purifier, UponSanitizeAttributeHookEvent } from 'dompurify';

/** Our own task boxes carry this per-render token, so a "data-cb" in raw HTML is not taken for one. */
export const OWNER_ATTR = 'data-cb-owner';

/** The class of the placeholder shown in place of an image from elsewhere. */
export const REMOTE_IMAGE_CLASS = 'remote-image';

const escapeHtml = (s: string) =>
  s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');

/** What the URL parser would see: tabs and line breaks inside dropped, C0 and spaces trimmed. */
const normaliseUrl = (s: string) => s.replace(/[\t\n\r]/g, '').replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '');

/**
 * True when an image address stays inside the application: a data: image, or a relative
 * address with no scheme and no host of its own ("//host", "/\host" and "\\host" all name one).
 */
export function isLocalImageSrc(src: string): boolean {
  const s = normaliseUrl(src);
  if (/^data:image\//i.test(s)) return true;
  if (s === '' || /[\\\u0000-\u001f\u007f]/.test(s) || s.startsWith('//')) return false;
  const colon = s.indexOf(':');
  if (colon === -1) return true;
  const delimiter = s.search(/[/?#]/);
  return delimiter !== -1 && delimiter < colon;
}

const webAddress = (s: string) => /^https?:\/\/[^\s"<>\\]+$/i.test(s);

/**
 * The placeholder for an image that would be fetched from elsewhere: its description and its
 * address (a link when it is a web address, so a click copies it like any other link).
 */
export function remoteImageHtml(src: string, alt: string): string {
  const address = normaliseUrl(src);
  const shown = webAddress(address) ? `<a href="${escapeHtml(address)}">${escapeHtml(address)}</a>` : escapeHtml(address);
  const label = alt.trim() ? `Изображение «${escapeHtml(alt.trim())}»: ` : 'Изображение: ';
  return `<span class="${REMOTE_IMAGE_CLASS}" title="Изображения из сети не загружаются">${label}${shown}</span>`;
}

// ---- inline styles ---------------------------------------------------------------------------

// Properties that only change how the note's own text and boxes look. Anything that could
// place content elsewhere (position, inset, transforms, z-index, negative margins), load
// something (images, masks, cursors) or cost much to paint (filters) is not on the list.
const STYLE_PROPERTIES = new Set([
  'color', 'background-color', 'opacity',
  'font-family', 'font-size', 'font-style', 'font-weight', 'font-variant', 'font-stretch',
  'line-height', 'letter-spacing', 'word-spacing', 'text-align', 'text-indent', 'text-transform',
  'text-decoration', 'text-decoration-line', 'text-decoration-color', 'text-decoration-style',
  'text-decoration-thickness', 'text-underline-offset', 'text-shadow', 'white-space', 'word-break',
  'overflow-wrap', 'word-wrap', 'hyphens', 'vertical-align', 'direction', 'unicode-bidi', 'writing-mode',
  'display', 'visibility', 'float', 'clear', 'box-sizing',
  'width', 'height', 'min-width', 'min-height', 'max-width', 'max-height',
  'margin-top', 'margin-right', 'margin-bottom', 'margin-left',
  'padding-top', 'padding-right', 'padding-bottom', 'padding-left',
  'border-top-width', 'border-right-width', 'border-bottom-width', 'border-left-width',
  'border-top-style', 'border-right-style', 'border-bottom-style', 'border-left-style',
  'border-top-color', 'border-right-color', 'border-bottom-color', 'border-left-color',
  'border-top-left-radius', 'border-top-right-radius', 'border-bottom-right-radius', 'border-bottom-left-radius',
  'border-collapse', 'border-spacing', 'caption-side', 'empty-cells', 'table-layout',
  'list-style-type', 'list-style-position', 'outline-color', 'outline-style', 'outline-width',
  'box-shadow', 'overflow', 'overflow-x', 'overflow-y', 'text-overflow', 'tab-size',
  'column-count', 'column-gap', 'column-width', 'gap', 'row-gap',
]);

// Values that load something or pull in outside state, whatever the property.
const STYLE_VALUE_DENIED = /url\s*\(|image-set|image\s*\(|element\s*\(|cross-fade|expression|attr\s*\(|@|\\/i;
// The display values that could lift content out of the flow of the note's box.
const DISPLAY_DENIED = /contents|run-in/i;

/** The declarations of an inline style that may stay, as text; empty when none may. */
export function filterInlineStyle(style: CSSStyleDeclaration): string {
  const kept: string[] = [];
  for (let i = 0; i < style.length; i++) {
    const name = style.item(i);
    if (!STYLE_PROPERTIES.has(name)) continue;
    const value = style.getPropertyValue(name).trim();
    if (!value || STYLE_VALUE_DENIED.test(value)) continue;
    if (name === 'display' && DISPLAY_DENIED.test(value)) continue;
    if (name.startsWith('margin-') && /-\s*\d|-\s*\.\d|calc|min\s*\(|max\s*\(|clamp/i.test(value)) continue;
    kept.push(`${name}: ${value}`);
  }
  return kept.join('; ');
}

// ---- the sanitiser -------------------------------------------------------------------------------

// Attributes that load, navigate, reach outside the note or lift content above the window.
const URL_ATTRIBUTES = new Set(['src', 'href', 'xlink:href', 'action', 'formaction', 'data', 'codebase', 'poster', 'background', 'ping', 'cite', 'longdesc', 'lowsrc', 'dynsrc', 'manifest', 'icon', 'srcset', 'imagesrcset', 'usemap']);

const CONFIG: Config = {
  FORBID_TAGS: [
    'form', 'iframe', 'frame', 'frameset', 'object', 'embed', 'script', 'style', 'link', 'meta', 'base',
    'area', 'map', 'picture', 'source', 'video', 'audio', 'track', 'dialog', 'template', 'slot', 'portal',
  ],
  FORBID_ATTR: [
    'action', 'formaction', 'form', 'srcset', 'sizes', 'poster', 'background', 'ping', 'usemap', 'ismap',
    'popover', 'popovertarget', 'popovertargetaction', 'command', 'commandfor', 'anchor',
    'id', 'name', 'for', 'list', 'autofocus', 'accesskey', 'slot', 'part', 'exportparts', 'is', 'target',
  ],
  // Keeps a leading comment of the note where the parser would drop it.
  FORCE_BODY: true,
};

let owner = '';
let purifier: Purifier | null | undefined;

function replaceImage(el: Element, src: string): void {
  const doc = el.ownerDocument;
  const alt = el.getAttribute('alt') ?? '';
  // An address that is no place on the web (a script, an unknown scheme) is not worth showing.
  if (!/^(?:https?:)?\/\//i.test(normaliseUrl(src))) {
    el.replaceWith(doc.createTextNode(alt));
    return;
  }
  const holder = doc.createElement('span');
  holder.innerHTML = remoteImageHtml(src, alt);
  const placeholder = holder.firstChild;
  if (placeholder) el.replaceWith(placeholder);
  else el.remove();
}

/** The first image address of an element that would leave the origin, if any. */
function remoteSourceOf(el: Element): string | null {
  const src = el.getAttribute('src');
  if (src !== null && !isLocalImageSrc(src)) return src;
  const srcset = el.getAttribute('srcset');
  if (srcset) {
    for (const candidate of srcset.split(',')) {
      const url = candidate.trim().split(/\s+/)[0] ?? '';
      if (url && !isLocalImageSrc(url)) return url;
    }
  }
  return null;
}

function onElement(node: Node): void {
  if (node.nodeType !== 1) return;
  const el = node as Element;
  const tag = el.localName;
  if (tag === 'img' || (tag === 'input' && (el.getAttribute('type') ?? '').trim().toLowerCase() === 'image')) {
    const remote = remoteSourceOf(el);
    if (remote !== null) replaceImage(el, remote);
    else if (tag === 'input') el.remove();
  }
}

function onAttribute(node: Element, data: UponSanitizeAttributeHookEvent): void {
  const name = data.attrName;
  const value = data.attrValue;
  if (name === 'class') {
    // Classes could dress raw HTML as the window's own parts; only a code block's language and
    // the image placeholder keep theirs.
    const kept = value.split(/\s+/).filter((c) => /^language-[\w+#.-]+$/.test(c) || c === REMOTE_IMAGE_CLASS);
    if (kept.length === 0) data.keepAttr = false;
    else data.attrValue = kept.join(' ');
    return;
  }
  if (name === 'style') {
    const filtered = filterInlineStyle((node as HTMLElement).style ?? ({ length: 0 } as CSSStyleDeclaration));
    if (filtered) data.attrValue = filtered;
    else data.keepAttr = false;
    return;
  }
  if (URL_ATTRIBUTES.has(name)) {
    const link = node.localName === 'a' && (name === 'href' || name === 'xlink:href');
    const image = node.localName === 'img' && name === 'src';
    const fragment = (name === 'href' || name === 'xlink:href') && normaliseUrl(value).startsWith('#');
    if (!link && !image && !fragment) data.keepAttr = false;
    return;
  }
  // SVG paint and filter references may name another document.
  if (/url\s*\(/i.test(value) && !/^\s*url\s*\(\s*['"]?#[^)]*\)\s*$/i.test(value)) data.keepAttr = false;
}

function afterAttributes(node: Node): void {
  if (node.nodeType !== 1) return;
  const el = node as Element;
  if (el.hasAttribute('data-cb') && el.getAttribute(OWNER_ATTR) !== owner) el.removeAttribute('data-cb');
  el.removeAttribute(OWNER_ATTR);
}

const hasDom = (): boolean => typeof window !== 'undefined' && typeof document !== 'undefined';

let loading: Promise<void> | null = null;

/**
 * Loads the sanitiser (once; later calls share the first). Settles when `sanitiseNoteHtml`
 * sanitises, or, where no DOM is at hand or the library could not be loaded, when it is known
 * that it never will (it escapes then). Never fails.
 */
export function loadSanitiser(): Promise<void> {
  if (purifier !== undefined) return Promise.resolve();
  if (!hasDom()) {
    purifier = null;
    return Promise.resolve();
  }
  loading ??= import('dompurify').then(
    ({ default: DOMPurify }) => {
      // A private instance over the document's window, so these hooks touch no one else's use.
      const made = DOMPurify(window);
      purifier = made.isSupported ? made : null;
      purifier?.addHook('uponSanitizeElement', onElement);
      purifier?.addHook('uponSanitizeAttribute', onAttribute);
      purifier?.addHook('afterSanitizeAttributes', afterAttributes);
    },
    (e) => {
      console.warn('не удалось загрузить очистку HTML, HTML заметок показывается как текст:', e);
      purifier = null;
    },
  );
  return loading;
}

/** True once `loadSanitiser` has settled: what `sanitiseNoteHtml` gives is then final. */
export const sanitiserLoaded = (): boolean => purifier !== undefined;

/**
 * True where a DOM is at hand to sanitise with (not in a worker, not in plain Node) and the
 * sanitiser has not turned out to be unavailable there.
 */
export const canSanitise = (): boolean => hasDom() && purifier !== null;

/**
 * Makes rendered note HTML safe to show. Boxes that carry `renderOwner` keep their number;
 * any other "data-cb" is dropped. Without a DOM, or before `loadSanitiser` has settled, nothing
 * can be made safe, so the result is the escaped text of the input.
 */
export function sanitiseNoteHtml(html: string, renderOwner: string): string {
  const purify = purifier;
  if (!purify) return escapeHtml(html);
  owner = renderOwner;
  try {
    return purify.sanitize(html, CONFIG);
  } finally {
    owner = '';
  }
}
