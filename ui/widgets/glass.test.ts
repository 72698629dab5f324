// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { GLASS_MARGIN, attachGlass, glassPlacement } from './glass';

describe('glassPlacement', () => {
  const full = { x: 0, y: 0, width: 1920, height: 1080, scaleFactor: 1 };

  it.each([
    ['top-left corner of a monitor at the origin', { x: 0, y: 0 }, full, '1920px 1080px', '64px 64px'],
    ['window at (500, 300)', { x: 500, y: 300 }, full, '1920px 1080px', '-436px -236px'],
    [
      'second monitor to the right: the offset is taken from that monitor',
      { x: 2020, y: 50 },
      { x: 1920, y: 0, width: 2560, height: 1440, scaleFactor: 1 },
      '2560px 1440px',
      '-36px 14px',
    ],
    [
      'scale 1.5: physical values divided first, fractions kept',
      { x: 100, y: 50 },
      { x: 0, y: 0, width: 2880, height: 1620, scaleFactor: 1.5 },
      '1920px 1080px',
      `${-(100 / 1.5 - 64)}px ${-(50 / 1.5 - 64)}px`,
    ],
  ])('%s', (_name, outer, monitor, size, position) => {
    expect(glassPlacement(outer, monitor)).toEqual({ size, position });
  });

  it('writes fractional results unrounded at scale 1.5', () => {
    const p = glassPlacement({ x: 1, y: 2 }, { x: 0, y: 0, width: 1000, height: 500, scaleFactor: 1.5 });
    // 1000 / 1.5 and 1 / 1.5 are not whole numbers; they must appear with their fractions.
    expect(p.size).toBe(`${1000 / 1.5}px ${500 / 1.5}px`);
    expect(p.size).toContain('.');
    expect(p.position.split(' ')[0]).toBe(`${64 - 1 / 1.5}px`);
  });

  it('moves the image left by as much as the window moves right', () => {
    const a = glassPlacement({ x: 500, y: 300 }, full);
    const b = glassPlacement({ x: 510, y: 300 }, full);
    expect(parseFloat(b.position) - parseFloat(a.position)).toBe(-10);
    expect(GLASS_MARGIN).toBe(64);
  });
});

describe('attachGlass outside the application', () => {
  it('leaves the element alone and gives a harmless cancel', () => {
    const el = document.createElement('div');
    const cancel = attachGlass(el);
    expect(el.getAttribute('style')).toBeNull();
    expect(() => cancel()).not.toThrow();
  });
});
