// Without a DOM (a worker, a plain Node run) raw HTML cannot be sanitised, so it is shown as text.
import { describe, expect, it } from 'vitest';
import { renderNoteHtml } from './markdown';

describe('renderNoteHtml without a DOM', () => {
  it('escapes raw HTML and still renders Markdown and numbered boxes', () => {
    const html = renderNoteHtml('<script>alert(1)</script>\n\n- [ ] a <b onclick="x">b</b>');
    expect(html).not.toContain('<script');
    expect(html).not.toContain('<b ');
    expect(html).toContain('&lt;script&gt;alert(1)&lt;/script&gt;');
    expect(html).toContain('<input type="checkbox" data-cb="0"');
    expect(html).not.toContain('data-cb-owner');
  });

  it('leaves out doubtful addresses and keeps plain ones', () => {
    const html = renderNoteHtml('[плохо](javascript:alert(1)) [тоже](javascript&#58;x) ![к](vbscript:x) [хорошо](https://example.org)');
    expect(html).toBe('<p>плохо тоже к <a href="https://example.org">хорошо</a></p>\n');
  });
});
