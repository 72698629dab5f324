// @vitest-environment jsdom
// A shown note body loads the HTML sanitiser only when the note holds raw HTML, and such a note
// is never put in unsanitised while the sanitiser is still on its way.
import { describe, expect, it } from 'vitest';
import { showNoteBody } from './noteBody';
import { sanitiserLoaded } from './sanitise';

const settle = async (el: HTMLElement) => {
  for (let i = 0; i < 200 && el.getAttribute('aria-busy') === 'true'; i++) await new Promise((r) => setTimeout(r, 5));
};

// One file, one module state: the cases run in order, the plain ones before the first raw one.
describe('showNoteBody and the sanitiser', () => {
  it.each([
    ['a checklist with a heading', '# План\n- [ ] дело\n- [x] сделано', 'input[type=checkbox]', 2],
    ['inline code, a link and a tag', '`поле` [ссылка](https://example.org) #тег', 'code', 1],
  ])('%s is shown at once without loading it', (_name, body, selector, count) => {
    const el = document.createElement('div');
    const stop = showNoteBody(el, body);
    expect(el.querySelectorAll(selector)).toHaveLength(count);
    expect(el.hasAttribute('aria-busy')).toBe(false);
    expect(sanitiserLoaded()).toBe(false);
    stop();
  });

  it('raw HTML waits, busy, and is then shown sanitised', async () => {
    const el = document.createElement('div');
    const stop = showNoteBody(el, 'текст <b>жирный</b> <img src="x" onerror="alert(1)"> <script>alert(2)</script>\n- [ ] дело');
    // Nothing of the raw note is in the element before it can be made safe.
    expect(el.getAttribute('aria-busy')).toBe('true');
    expect(el.innerHTML).toBe('');
    await settle(el);
    expect(sanitiserLoaded()).toBe(true);
    expect(el.hasAttribute('aria-busy')).toBe(false);
    expect(el.querySelector('b')?.textContent).toBe('жирный');
    expect(el.querySelector('script')).toBeNull();
    expect(el.querySelector('[onerror]')).toBeNull();
    expect(el.querySelectorAll('input[type=checkbox][data-cb]')).toHaveLength(1);
    stop();
  });

  it('a body shown again after the sanitiser loaded is put in at once', () => {
    const el = document.createElement('div');
    const stop = showNoteBody(el, 'снова <i>курсив</i> <iframe src="https://example.org"></iframe>');
    expect(el.hasAttribute('aria-busy')).toBe(false);
    expect(el.querySelector('i')?.textContent).toBe('курсив');
    expect(el.querySelector('iframe')).toBeNull();
    stop();
  });

  it('a view gone before the sanitiser came leaves its element untouched', async () => {
    // A fresh module state: the sanitiser is not loaded yet in this one.
    const { vi } = await import('vitest');
    vi.resetModules();
    const fresh = await import('./noteBody');
    const sanitise = await import('./sanitise');
    const el = document.createElement('div');
    const stop = fresh.showNoteBody(el, 'уже закрыто <u>подчёркнуто</u>');
    expect(el.getAttribute('aria-busy')).toBe('true');
    stop();
    await sanitise.loadSanitiser();
    await new Promise((r) => setTimeout(r, 20));
    expect(el.innerHTML).toBe('');
  });
});
