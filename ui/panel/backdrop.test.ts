// @vitest-environment jsdom
// The panel's still backdrop before its first frame: nothing there can be measured for sure
// (the stylesheet may still be loading), so a failed measure then must leave the decision to the
// bake after the first frame instead of giving up on the images for good.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bakeBackdrop } from './backdrop';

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

});
