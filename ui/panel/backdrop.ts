// The panel's still backdrop, drawn once into images.
//
// Where views paint in software, a blur is computed again on every repaint beneath it: each
// keystroke in the editor re-blurred the colour blobs (72 px) under the changed line. While the
// backdrop holds still, nothing beneath the glass ever changes, so the blurred blobs, and the
// view through the glass (the same blobs blurred once more, then saturated), are drawn here
// once per window size and colour scheme and shown as plain background images. The stylesheet
// stays the one source of the look: sizes, colours, blur radii and opacity are read from it.

export interface Blob {
  /** Centre and size in CSS pixels of the viewport. */
  cx: number;
  cy: number;
  size: number;
  rgb: [number, number, number];
  /** Where the gradient reaches transparent, as a fraction of its farthest-corner radius. */
  stop: number;
  opacity: number;
  /** Standard deviation of the element's blur. */
  blur: number;
}

export interface Glass {
  blur: number;
  saturate: number;
}

/** Image pixels per CSS pixel: the images are smooth, a quarter of the resolution loses nothing. */
export const BAKE_SCALE = 0.25;

/** exp(-x) · I0(x), the scaled modified Bessel function of order 0 (x ≥ 0). */
export function besselI0e(x: number): number {
  if (x <= 3.75) {
    const t = (x / 3.75) ** 2;
    const i0 = 1 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813)))));
    return i0 * Math.exp(-x);
  }
  const t = 3.75 / x;
  const p =
    0.39894228 +
    t * (0.01328592 + t * (0.00225319 + t * (-0.00157565 + t * (0.00916281 + t * (-0.02057706 + t * (0.02635537 + t * (-0.01647633 + t * 0.00392377)))))));
  return p / Math.sqrt(x);
}

/**
 * Opacity at distance rho from the centre of a disc whose opacity falls linearly from 1 at its
 * centre to 0 at radius r0, after a Gaussian blur of standard deviation sigma: the radial
 * form of the 2-D convolution.
 */
export function blurredCone(rho: number, r0: number, sigma: number): number {
  if (sigma <= 0) return Math.max(0, 1 - rho / r0);
  const s2 = sigma * sigma;
  const steps = Math.max(16, Math.ceil(r0));
  const dr = r0 / steps;
  let sum = 0;
  for (let k = 0; k <= steps; k++) {
    const r = k * dr;
    const f = (1 - r / r0) * (r / s2) * Math.exp(-((rho - r) ** 2) / (2 * s2)) * besselI0e((rho * r) / s2);
    sum += k === 0 || k === steps ? f / 2 : f;
  }
  return Math.min(1, sum * dr);
}

/** A CSS blob's look as stops of a canvas radial gradient, from the centre outwards. */
export function blobStops(b: Blob, extraBlur = 0): { radius: number; stops: Array<[number, number]> } {
  // The gradient's default shape (an ellipse through the farthest corner) is, for a square
  // box, the circle through its corners.
  const r0 = b.stop * (b.size / Math.SQRT2);
  const sigma = Math.hypot(b.blur, extraBlur);
  const radius = r0 + 3.5 * sigma;
  const n = 48;
  const stops: Array<[number, number]> = [];
  for (let i = 0; i <= n; i++) {
    const rho = (radius * i) / n;
    stops.push([i / n, b.opacity * blurredCone(rho, r0, sigma)]);
  }
  stops[n][1] = 0;
  return { radius, stops };
}

/** saturate() of the filter specifications, on 8-bit RGBA in place (alpha untouched). */
export function saturatePixels(data: Uint8ClampedArray, s: number): void {
  const m = [
    0.213 + 0.787 * s, 0.715 - 0.715 * s, 0.072 - 0.072 * s,
    0.213 - 0.213 * s, 0.715 + 0.285 * s, 0.072 - 0.072 * s,
    0.213 - 0.213 * s, 0.715 - 0.715 * s, 0.072 + 0.928 * s,
  ];
  for (let i = 0; i < data.length; i += 4) {
    const r = data[i], g = data[i + 1], b = data[i + 2];
    data[i] = m[0] * r + m[1] * g + m[2] * b;
    data[i + 1] = m[3] * r + m[4] * g + m[5] * b;
    data[i + 2] = m[6] * r + m[7] * g + m[8] * b;
  }
}

function paintBlobs(ctx: CanvasRenderingContext2D, blobs: Blob[], scale: number, extraBlur: number): void {
  for (const b of blobs) {
    const { radius, stops } = blobStops(b, extraBlur);
    const x = b.cx * scale, y = b.cy * scale;
    const g = ctx.createRadialGradient(x, y, 0, x, y, radius * scale);
    const [r, gr, bl] = b.rgb;
    for (const [at, a] of stops) g.addColorStop(at, `rgba(${r},${gr},${bl},${a.toFixed(4)})`);
    ctx.fillStyle = g;
    ctx.fillRect(0, 0, ctx.canvas.width, ctx.canvas.height);
  }
}

/** The two images as data URLs: the blobs alone, and the view through the glass. */
export function bakeImages(
  width: number,
  height: number,
  blobs: Blob[],
  page: string,
  glass: Glass,
  scale = BAKE_SCALE,
): { backdrop: string; glass: string } | null {
  const w = Math.max(1, Math.round(width * scale));
  const h = Math.max(1, Math.round(height * scale));
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  paintBlobs(ctx, blobs, scale, 0);
  const backdrop = canvas.toDataURL('image/png');

  ctx.clearRect(0, 0, w, h);
  ctx.fillStyle = page;
  ctx.fillRect(0, 0, w, h);
  paintBlobs(ctx, blobs, scale, glass.blur);
  if (glass.saturate !== 1) {
    const img = ctx.getImageData(0, 0, w, h);
    saturatePixels(img.data, glass.saturate);
    ctx.putImageData(img, 0, 0);
  }
  return { backdrop, glass: canvas.toDataURL('image/png') };
}

/**
 * The view through the glass while only the page's own colour is behind it (before the
 * images): a blur leaves a plain colour as it is, so only the saturation shows. Null when the
 * page's colour is not understood.
 */
export function flatGlassColour(page: string, glass: Glass): string | null {
  const m = /rgba?\(\s*(\d+)[,\s]+(\d+)[,\s]+(\d+)\s*(?:[,/]\s*([\d.]+)(%?))?\s*\)/.exec(page);
  // A page that is not opaque would show what lies under the window through the glass.
  if (!m || (m[4] !== undefined && Number(m[4]) < (m[5] ? 100 : 1))) return null;
  const pixel = new Uint8ClampedArray([Number(m[1]), Number(m[2]), Number(m[3]), 255]);
  saturatePixels(pixel, glass.saturate);
  return `rgb(${pixel[0]}, ${pixel[1]}, ${pixel[2]})`;
}

// ---- reading the stylesheet -------------------------------------------------------------

const px = (text: string, fn: string): number | null => {
  const m = new RegExp(`${fn}\\(\\s*([\\d.]+)(px|%)?\\s*\\)`).exec(text);
  if (!m) return null;
  const v = parseFloat(m[1]);
  return m[2] === '%' ? v / 100 : v;
};

/** A blob element as the stylesheet draws it, or null when its style is not understood. */
export function readBlob(el: HTMLElement): Blob | null {
  const cs = getComputedStyle(el);
  const colour = /rgba?\(\s*(\d+)[,\s]+(\d+)[,\s]+(\d+)/.exec(cs.backgroundImage);
  const stop = /([\d.]+)%\s*\)\s*$/.exec(cs.backgroundImage);
  const blur = px(cs.filter, 'blur');
  const size = el.offsetWidth;
  if (!colour || !stop || blur === null || size <= 0) return null;
  return {
    cx: el.offsetLeft + size / 2,
    cy: el.offsetTop + el.offsetHeight / 2,
    size,
    rgb: [Number(colour[1]), Number(colour[2]), Number(colour[3])],
    stop: parseFloat(stop[1]) / 100,
    opacity: parseFloat(cs.opacity),
    blur,
  };
}

/** The glass surface's backdrop filter, read from a detached sample of the class. */
export function readGlass(): Glass | null {
  const probe = document.createElement('div');
  probe.className = 'glass';
  probe.style.display = 'none';
  document.body.append(probe);
  const cs = getComputedStyle(probe) as CSSStyleDeclaration & { webkitBackdropFilter?: string };
  const filter = cs.backdropFilter || cs.webkitBackdropFilter || '';
  probe.remove();
  const blur = px(filter, 'blur');
  if (blur === null) return null;
  return { blur, saturate: px(filter, 'saturate') ?? 1 };
}

// ---- keeping the images up to date ------------------------------------------------------

const STILL_QUERIES = ['(prefers-reduced-motion: reduce)', '(prefers-color-scheme: dark)'];
const RESIZE_SETTLE_MS = 150;

// The images of the last few windows, kept across starts: drawing them takes the page some
// 30 ms, decoding stored ones a few, so a start with a known size and theme shows its backdrop
// in the first frame.
const STORED_ITEM = 'backdrop-images';
const STORED_MAX = 4;

interface Stored {
  key: string;
  backdrop: string;
  glass: string;
}

const isImage = (v: unknown): v is string => typeof v === 'string' && v.startsWith('data:image/png;base64,');

function storedImages(): Stored[] {
  try {
    const list: unknown = JSON.parse(localStorage.getItem(STORED_ITEM) ?? '[]');
    if (!Array.isArray(list)) return [];
    return list.filter(
      (e): e is Stored => !!e && typeof e === 'object' && typeof e.key === 'string' && isImage(e.backdrop) && isImage(e.glass),
    );
  } catch {
    return [];
  }
}

function storeImages(entry: Stored, stored: Stored[]): void {
  try {
    const list = [entry, ...stored.filter((e) => e.key !== entry.key)].slice(0, STORED_MAX);
    localStorage.setItem(STORED_ITEM, JSON.stringify(list));
  } catch {
    // Storage full or refused: the images are drawn again at the next start.
  }
}

/** Resolves once the image can be painted without waiting (decode errors too: the painter copes). */
function decoded(url: string): Promise<void> {
  const img = new Image();
  img.src = url;
  return typeof img.decode === 'function' ? img.decode().catch(() => undefined) : Promise.resolve();
}

/**
 * Shows the backdrop of the panel root `app` as images while it is still (always when
 * `alwaysStill`, else under reduced motion), redrawing them when the window's size, the theme
 * or the system's colour preference changes. Returns the function that stops it.
 *
 * Called before the first frame. With `alwaysStill` the live blobs are never painted: blurring
 * them in software took the first frame some 35 ms, and the frame between them and the images
 * showed no backdrop at all. The images replace them only once decoded.
 */
export function bakeBackdrop(app: HTMLElement, alwaysStill: boolean): () => void {
  const motion = typeof matchMedia === 'function' ? matchMedia(STILL_QUERIES[0]) : null;
  const scheme = typeof matchMedia === 'function' ? matchMedia(STILL_QUERIES[1]) : null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  // The images shown or on their way, and which of the bakes may still show its images.
  let key = '';
  let generation = 0;

  const unbake = () => {
    generation++;
    app.classList.remove('baked', 'bake-pending', 'flat-glass');
    app.style.removeProperty('--backdrop-image');
    app.style.removeProperty('--glass-image');
    app.style.removeProperty('--glass-flat');
    key = '';
  };

  const show = (images: { backdrop: string; glass: string }) => {
    const mine = ++generation;
    const apply = () => {
      if (mine !== generation) return;
      app.style.setProperty('--backdrop-image', `url("${images.backdrop}")`);
      app.style.setProperty('--glass-image', `url("${images.glass}")`);
      app.classList.add('baked');
      app.classList.remove('bake-pending', 'flat-glass');
      app.style.removeProperty('--glass-flat');
    };
    // Over no backdrop at all they can go in at once and appear as soon as they are decoded;
    // in place of other images (or the live blobs) only once decoded, or a frame would show
    // no backdrop in between.
    if (app.classList.contains('bake-pending')) apply();
    else void Promise.all([decoded(images.backdrop), decoded(images.glass)]).then(apply);
  };

  /**
   * Brings the images up to date. With `storedOnly` (in the application, before the first
   * frame, when the stylesheet may not even be there yet) it takes stored images or does
   * nothing at all, and answers whether it took them.
   */
  const bake = (storedOnly = false): boolean => {
    timer = null;
    if (!alwaysStill && !motion?.matches) {
      unbake();
      return true;
    }
    const w = window.innerWidth, h = window.innerHeight;
    const page = getComputedStyle(document.body).backgroundColor;
    const blobs = [...app.querySelectorAll<HTMLElement>('.backdrop .blob')].map(readBlob);
    const glass = readGlass();
    if (w <= 0 || h <= 0 || blobs.length === 0 || blobs.includes(null) || !glass) {
      if (storedOnly) return false;
      unbake();
      return true;
    }
    const next = JSON.stringify([w, h, page, blobs, glass]);
    if (next === key) return true;
    const kept = storedImages();
    const stored = kept.find((e) => e.key === next);
    if (!stored && storedOnly) {
      // The first frame then shows no blobs; the glass shows what its filter would make of
      // the plain page, without running the filter over most of the window.
      const flat = flatGlassColour(page, glass);
      if (flat) {
        app.style.setProperty('--glass-flat', flat);
        app.classList.add('flat-glass');
      }
      return false;
    }
    const images = stored ?? bakeImages(w, h, blobs as Blob[], page, glass);
    if (!images) {
      unbake();
      return true;
    }
    if (!stored) storeImages({ key: next, backdrop: images.backdrop, glass: images.glass }, kept);
    key = next;
    show(images);
    return true;
  };

  const later = (ms: number) => {
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => bake(), ms);
  };
  const soon = () => later(0);
  const onResize = () => later(RESIZE_SETTLE_MS);

  if (alwaysStill) app.classList.add('bake-pending');
  // Stored images are taken at once; drawing new ones waits for the first frame, so the start
  // does not wait for them.
  const first = alwaysStill && bake(true) ? 0 : requestAnimationFrame(() => later(0));
  window.addEventListener('resize', onResize);
  motion?.addEventListener('change', soon);
  scheme?.addEventListener('change', soon);
  const themes = new MutationObserver(soon);
  themes.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });

  return () => {
    cancelAnimationFrame(first);
    if (timer) clearTimeout(timer);
    window.removeEventListener('resize', onResize);
    motion?.removeEventListener('change', soon);
    scheme?.removeEventListener('change', soon);
    themes.disconnect();
    unbake();
  };
}
