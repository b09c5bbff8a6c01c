import { describe, expect, test } from 'vitest';
import {
  buildFinishedSizeOptions,
  isBelowMaximumDpi,
  outerSizeLines,
  outputDpi,
  outputDpiText,
  type SizeOption,
} from '../../src/sizes';

const sizes = (options: SizeOption[]) => options.map((o) => (o.id === 'custom' ? 'Custom' : `${o.width}x${o.height}`));
const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

describe('buildFinishedSizeOptions', () => {
  test.each([
    ['3:2', ['Custom', '3x2', '6x4', '9x6', '12x8', '15x10', '18x12']],
    ['16:9', ['Custom', '16x9']],
    ['4:3', ['Custom', '4x3', '8x6', '12x9', '16x12']],
    ['2:3', ['Custom', ...range(1, 9).map((m) => `${2 * m}x${3 * m}`)]],
    ['1:1', ['Custom', ...range(1, 19).map((m) => `${m}x${m}`)]],
    ['620:877', ['Custom']],
    ['NaN:NaN', ['Custom']],
  ])('%s', (ratio, expected) => {
    expect(sizes(buildFinishedSizeOptions(ratio))).toEqual(expected);
  });

  test('entries are id, width and height; custom starts at 1 × 1', () => {
    expect(buildFinishedSizeOptions('3:2').slice(0, 3)).toEqual([
      { id: 'custom', width: 1, height: 1 },
      { id: '3', width: 3, height: 2 },
      { id: '6', width: 6, height: 4 },
    ]);
  });
});

describe('outputDpi and its text', () => {
  test.each([
    [3000, 2000, 6, 4, '300.000'],
    [3000, 2000, 18, 12, '166.667'],
    [2993, 2000, 16, 1, '187.063'],
    [1920, 1080, 16, 9, '120.000'],
    [3000, 2000, 1, 1, '300.000'],
    [3000, 2000, -6, 4, '-500.000'],
  ])('%i × %i source, %s × %s in → %s', (imageWidth, imageHeight, width, height, text) => {
    expect(outputDpiText(outputDpi(imageWidth, imageHeight, { id: 'x', width, height }))).toBe(text);
  });

  test('absent without a choice or with a width or height that is empty or 0', () => {
    expect(outputDpi(3000, 2000, undefined)).toBeUndefined();
    expect(outputDpi(3000, 2000, { id: 'custom', width: '', height: 4 })).toBeUndefined();
    expect(outputDpi(3000, 2000, { id: 'custom', width: 6, height: 0 })).toBeUndefined();
    expect(outputDpiText(undefined)).toBe('');
  });

  test('the warning shows below 300 only; absent and 0 count as 300', () => {
    expect(isBelowMaximumDpi(166.67)).toBe(true);
    expect(isBelowMaximumDpi(-500)).toBe(true);
    expect(isBelowMaximumDpi(300)).toBe(false);
    expect(isBelowMaximumDpi(0)).toBe(false);
    expect(isBelowMaximumDpi(undefined)).toBe(false);
  });
});

describe('outerSizeLines', () => {
  test.each([
    // source, choice, bleed → px width × height, inches width × height
    [3000, 2000, 6, 4, '0.25', 1950, 1350, 6.5, 4.5],
    [3000, 2000, 18, 12, '0.25', 3082, 2082, 18.5, 12.5],
    [3000, 2000, 6, 4, '0', 1800, 1200, 6, 4],
    [1920, 1080, 16, 9, '1', 2160, 1320, 18, 11],
    [3000, 2000, 1, 1, '0.25', 450, 450, 1.5, 1.5],
  ])('%i × %i, %s × %s in, bleed %s → %i × %i px, %s × %s in', (W, H, w, h, bleed, widthPx, heightPx, widthIn, heightIn) => {
    const lines = outerSizeLines(W, H, { id: String(w), width: w, height: h }, bleed);
    expect(lines).toMatchObject({ widthPx, heightPx, widthIn, heightIn, canDownload: true });
  });

  test('bleed "Bleed": resolution still shown, every size Unknown, no download', () => {
    const lines = outerSizeLines(3000, 2000, { id: '6', width: 6, height: 4 }, '');
    expect(lines).toEqual({
      dpi: 300,
      dpiText: '300.000',
      widthPx: undefined,
      heightPx: undefined,
      widthIn: 'Unknown',
      heightIn: 'Unknown',
      canDownload: false,
    });
  });

  test.each([
    ['emptied', '' as const],
    ['zero', 0],
  ])('custom width %s: nothing known, no download', (_, width) => {
    const lines = outerSizeLines(3000, 2000, { id: 'custom', width, height: 4 }, '0.25');
    expect(lines).toEqual({
      dpi: undefined,
      dpiText: '',
      widthPx: undefined,
      heightPx: undefined,
      widthIn: 'Unknown',
      heightIn: 'Unknown',
      canDownload: false,
    });
  });

  test('no choice: no download', () => {
    expect(outerSizeLines(3000, 2000, undefined, '0.25')).toMatchObject({ dpiText: '', canDownload: false });
  });

  test('a negative custom width is not refused', () => {
    const lines = outerSizeLines(3000, 2000, { id: 'custom', width: -6, height: 4 }, '0.25');
    expect(lines.dpi).toBe(-500);
    expect(lines.canDownload).toBe(true);
  });

  test('no source size yet: resolution 0, which shows no warning', () => {
    const lines = outerSizeLines(0, 0, { id: 'custom', width: 1, height: 1 }, '0.25');
    expect(lines.dpiText).toBe('0.000');
    expect(isBelowMaximumDpi(lines.dpi)).toBe(false);
  });
});
