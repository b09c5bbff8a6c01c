// @vitest-environment happy-dom
// The part of the print in view, in print pixels: scroll and zoom, the print
// centred across a wider view, the margin around it, the side limit.
import { describe, expect, test } from 'vitest';
import { regionHolds, visibleRegion } from '../../src/composables/usePrintRegion';

describe('visibleRegion', () => {
  const view = (left: number, top: number, width = 400, height = 300) => ({ left, top, width, height });
  test.each([
    // At 1:1, a 400 × 300 view at the top left and its half-view margin (none above or left of the print).
    ['top left at 100 %', view(0, 0), 1, 1950, 1350, 0.5, { x: 0, y: 0, width: 600, height: 450 }],
    ['no margin', view(100, 50), 1, 1950, 1350, 0, { x: 100, y: 50, width: 400, height: 300 }],
    ['at the far corner: cut at the print', view(1550, 1050), 1, 1950, 1350, 0.5, { x: 1350, y: 900, width: 600, height: 450 }],
    // At 200 % the view covers half as many print pixels; partial pixels at its edges count.
    ['at 200 %', view(101, 0), 2, 1950, 1350, 0, { x: 50, y: 0, width: 201, height: 150 }],
    // A print narrower than the view is centred in it: its left edge is 100 screen pixels in.
    ['centred across a wider view', view(0, 0, 600, 300), 2, 200, 1000, 0, { x: 0, y: 0, width: 200, height: 150 }],
  ])('%s', (_name, v, scale, width, height, margin, expected) => {
    expect(visibleRegion(v, scale, width, height, margin)).toEqual(expected);
  });

  test('the margin stops at the side limit, and a view past the limit asks for nothing', () => {
    expect(visibleRegion(view(0, 0, 400, 300), 1, 10000, 10000, 0.5, 500)).toEqual({ x: 0, y: 0, width: 450, height: 400 });
    expect(visibleRegion(view(0, 0, 5000, 300), 1, 10000, 10000, 0.5, 4096)).toBeUndefined();
    expect(visibleRegion(view(0, 0), 0, 100, 100)).toBeUndefined();
    expect(visibleRegion(view(0, 0, 0, 0), 1, 100, 100)).toBeUndefined();
  });

  test('regionHolds: inside, at the edges, past one', () => {
    const outer = { x: 10, y: 10, width: 100, height: 50 };
    expect(regionHolds(outer, { x: 10, y: 10, width: 100, height: 50 })).toBe(true);
    expect(regionHolds(outer, { x: 20, y: 20, width: 10, height: 10 })).toBe(true);
    expect(regionHolds(outer, { x: 9, y: 20, width: 10, height: 10 })).toBe(false);
    expect(regionHolds(outer, { x: 20, y: 20, width: 10, height: 41 })).toBe(false);
  });
});
