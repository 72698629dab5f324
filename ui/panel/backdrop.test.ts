// @vitest-environment jsdom
// The panel's still backdrop before its first frame: nothing there can be measured for sure
// (the stylesheet may still be loading), so a failed measure then must leave the decision to the
// bake after the first frame instead of giving up on the images for good.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bakeBackdrop, flatGlassColour } from './backdrop';

let app: HTMLElement;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  app = document.createElement('div');
  app.className = 'app';
  app.innerHTML = '<div class="backdrop"><span class="blob blob-a"></span></div>';
  document.body.append(app);
});

afterEach(() => {
  app.remove();
  vi.useRealTimers();
});

describe('the still backdrop before the first frame', () => {
  it('keeps the blobs hidden until the bake after the first frame has decided', async () => {
    // Here nothing can be measured (no layout): the first, stored-images-only attempt fails.
    const stop = bakeBackdrop(app, true);
    expect(app.classList.contains('bake-pending')).toBe(true);
    expect(app.classList.contains('baked')).toBe(false);
    // After the first frame the real bake runs; it cannot measure either and shows the live
    // blobs rather than nothing.
    await vi.advanceTimersByTimeAsync(100);
    expect(app.classList.contains('bake-pending')).toBe(false);
    stop();
  });

  it('shows the glass over the plain page as its filter would, without running it', () => {
    // Blurring one colour leaves it: the view through the glass is the page's colour saturated.
    // (Checked against the live filter in the real program: within 4 of 255 per channel.)
    const cases: Array<[string, number, string | null]> = [
      ['rgb(238, 241, 247)', 1.8, 'rgb(236, 241, 252)'], // light page
      ['rgb(14, 17, 23)', 1.8, 'rgb(12, 17, 28)'], // dark page
      ['rgba(14, 17, 23, 1)', 1, 'rgb(14, 17, 23)'],
      ['rgb(255, 0, 0)', 1.8, 'rgb(255, 0, 0)'], // clamped, not wrapped
      ['transparent', 1.8, null],
      ['rgba(0, 0, 0, 0)', 1.8, null], // a page not painted yet: not a colour to show
      ['rgba(238, 241, 247, 0.5)', 1.8, null],
    ];
    for (const [page, saturate, want] of cases) expect(flatGlassColour(page, { blur: 20, saturate }), page).toBe(want);
  });

  it('paints the flat glass only until the bake after the first frame decides', async () => {
    // A measurable page (jsdom lays nothing out: the measures are given), no stored images.
    const styles = vi.spyOn(window, 'getComputedStyle').mockImplementation((el: Element) => {
      const style = {
        backgroundColor: 'rgb(238, 241, 247)',
        backgroundImage: 'radial-gradient(rgba(120, 160, 255, 0.5) 0%, transparent 70%)',
        filter: 'blur(72px)',
        opacity: '0.6',
        backdropFilter: el.classList.contains('glass') ? 'blur(24px) saturate(180%)' : 'none',
      };
      return style as unknown as CSSStyleDeclaration;
    });
    const size = vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(300);
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(300);
    try {
      const stop = bakeBackdrop(app, true);
      expect([...app.classList]).toEqual(['app', 'bake-pending', 'flat-glass']);
      expect(app.style.getPropertyValue('--glass-flat')).toBe('rgb(236, 241, 252)');
      await vi.advanceTimersByTimeAsync(100);
      expect(app.classList.contains('flat-glass')).toBe(false);
      expect(app.style.getPropertyValue('--glass-flat')).toBe('');
      stop();
    } finally {
      styles.mockRestore();
      size.mockRestore();
      vi.restoreAllMocks();
    }
  });
});
