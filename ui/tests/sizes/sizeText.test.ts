import { describe, expect, test } from 'vitest';
import { finishedSizeLabel, inchesOfPixels, inchesText, knownOrUnknown, pixelSizeLabel, type SizeOption } from '../../src/sizes';

describe('lines', () => {
  test.each([
    [undefined, 'Unknown'],
    [0, 'Unknown'],
    [3082, '3082'],
    [166.66666666666666, '166.66666666666666'],
  ])('a size of %s reads %s', (value, text) => {
    expect(knownOrUnknown(value)).toBe(text);
  });

  test.each([
    ['Unknown', 'Unknown'],
    [18.5, '18.5'],
    [0, '0'],
  ] as const)('inches of %s read %s', (value, text) => {
    expect(inchesText(value)).toBe(text);
  });

  test.each([
    [undefined, '0'],
    ['', '0'],
    [2000, '6.67'],
  ] as const)('%s px read %s in', (value, text) => {
    expect(inchesOfPixels(value)).toBe(text);
  });
});

describe('list entries', () => {
  test.each([
    [{ id: 'custom', width: 5, height: 7 }, 'Custom', 'Custom'],
    [{ id: 'custom', width: '', height: '' }, 'Custom', 'Custom'],
    [{ id: '6', width: 6, height: 4 }, '6x4"', '6x4'],
    [{ id: '13', width: 13, height: 8.666666666666666 }, '13x8.666666666666666"', '13x8.666666666666666'],
    [{ id: 'default', width: 3000, height: 2000 }, '3000x2000"', '3000x2000'],
  ] as [SizeOption, string, string][])('%o reads %s in inches and %s in pixels', (option, inches, pixels) => {
    expect(finishedSizeLabel(option)).toBe(inches);
    expect(pixelSizeLabel(option)).toBe(pixels);
  });
});
