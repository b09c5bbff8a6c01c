import { expect, test } from 'vitest';
import { aspectRatioText, greatestCommonDivisor } from '../../src/sizes';

test.each([
  [3000, 2000, '3:2'],
  [1920, 1080, '16:9'],
  [2480, 3508, '620:877'],
  [1000, 1000, '1:1'],
  [2993, 2000, '2993:2000'],
  [7, 1, '7:1'],
  // No picture: no proportions, never NaN.
  [0, 0, 'Unknown'],
  [3000, 0, 'Unknown'],
])('aspect ratio of %i × %i is %s', (width, height, text) => {
  expect(aspectRatioText(width, height)).toBe(text);
});

test("Euclid's method", () => {
  expect(greatestCommonDivisor(3000, 2000)).toBe(1000);
  expect(greatestCommonDivisor(2000, 3000)).toBe(1000);
  expect(greatestCommonDivisor(17, 0)).toBe(17);
  expect(greatestCommonDivisor(0, 0)).toBe(0);
});
