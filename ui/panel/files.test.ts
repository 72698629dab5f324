import { describe, expect, it } from 'vitest';
import { inParts } from './files';

describe('handing records over in parts', () => {
  it('keeps order, stays under the limit, sends an oversized item alone and an empty list as one part', () => {
    const items = Array.from({ length: 50 }, (_, i) => ({ id: String(i), body: 'x'.repeat(i * 3) }));
    const parts = inParts(items, 400);
    expect(parts.flat()).toEqual(items);
    for (const p of parts) {
      const size = p.reduce((n, item) => n + JSON.stringify(item).length + 1, 0);
      expect(p.length === 1 || size <= 400).toBe(true);
    }
    expect(parts.length).toBeGreaterThan(5);

    const big = { id: 'big', body: 'y'.repeat(1000) };
    expect(inParts([{ id: 'a' }, big, { id: 'b' }], 100)).toEqual([[{ id: 'a' }], [big], [{ id: 'b' }]]);
    // The host needs a first and a last part even when there is nothing to hand over.
    expect(inParts([], 100)).toEqual([[]]);
  });
});
