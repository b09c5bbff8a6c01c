import { describe, expect, test } from 'vitest';
import {
  buildFinishedSizeOptions,
  isBelowMaximumDpi,
  outerSizeLines,
  outerSizeNote,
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
  // The resolution the file gets: rounded down, as the engine rounds it.
  test.each([
    [3000, 2000, 6, 4, '300.000'],
    [3000, 2000, 18, 12, '166.000'],
    // The print made keeps the source's proportions inside 16 × 1 in: 1.497 × 1 in, at 300 dpi.
    [2993, 2000, 16, 1, '300.000'],
    [1920, 1080, 16, 9, '120.000'],
    [3000, 2000, 1, 1, '300.000'],
    [10, 10, 20, 20, '0.000'],
    // The command refuses a negative size: no resolution.
    [3000, 2000, -6, 4, ''],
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
    // 0.25 in at 166 dpi is 41.5 px: 42 a side, never less than asked.
    [3000, 2000, 18, 12, '0.25', 3072, 2076, 18.506, 12.506],
    [3000, 2000, 6, 4, '0', 1800, 1200, 6, 4],
    [1920, 1080, 16, 9, '1', 2160, 1320, 18, 11],
    [3000, 2000, 1, 1, '0.25', 450, 350, 1.5, 1.167],
    [2993, 2000, 16, 1, '0.25', 599, 450, 1.997, 1.5],
    // Keep proportions fits inside the size asked: 1000 × 2000 asked for 4 × 6 in is 3 × 6 in at 300 dpi.
    [1000, 2000, 4, 6, '0.25', 1050, 1950, 3.5, 6.5],
    // 5 × 7 from a 3:2 source: a 5 × 3.333 in print at 300 dpi, not 285 dpi.
    [3000, 2000, 5, 7, '0.25', 1650, 1150, 5.5, 3.833],
  ])('%i × %i, %s × %s in, bleed %s → %i × %i px, %s × %s in', (W, H, w, h, bleed, widthPx, heightPx, widthIn, heightIn) => {
    const lines = outerSizeLines(W, H, { id: String(w), width: w, height: h }, bleed);
    expect(lines).toMatchObject({ widthPx, heightPx, widthIn, heightIn, canDownload: true });
  });

  test('bleed "Bleed": resolution still shown, every size Unknown, no download', () => {
    const lines = outerSizeLines(3000, 2000, { id: '6', width: 6, height: 4 }, '');
    expect(lines).toMatchObject({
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
    expect(lines).toMatchObject({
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

  test('a negative custom width is not refused by the panel; the command\'s refusal shows as the note', () => {
    const lines = outerSizeLines(3000, 2000, { id: 'custom', width: -6, height: 4 }, '0.25');
    expect(lines.dpi).toBeUndefined();
    expect(lines.canDownload).toBe(true);
    expect(outerSizeNote(3000, 2000, { id: 'custom', width: -6, height: 4 }, '0.25')).toBe(
      'The print width must be a number of inches above 0.',
    );
  });

  test('under one pixel per inch: resolution 0, a file of one pixel, inches Unknown', () => {
    expect(outerSizeLines(10, 10, { id: '20', width: 20, height: 20 }, '0.25')).toMatchObject({
      dpi: 0,
      dpiText: '0.000',
      widthPx: 1,
      heightPx: 1,
      widthIn: 'Unknown',
      heightIn: 'Unknown',
      canDownload: true,
    });
  });

  test('no source size yet: resolution 0, which shows no warning', () => {
    const lines = outerSizeLines(0, 0, { id: 'custom', width: 1, height: 1 }, '0.25');
    expect(lines.dpiText).toBe('0.000');
    expect(isBelowMaximumDpi(lines.dpi)).toBe(false);
  });
});

describe('outerSizeNote', () => {
  test.each([
    // Proportions other than the source's: the picture keeps the source's, the trim says how.
    [3000, 2000, 1, 1, '0.25', 'The image keeps its proportions: the trim is 1 × 0.667 in.'],
    [3000, 2000, 16, 12, '0.25', 'The image keeps its proportions: the trim is 16 × 10.668 in.'],
    [2993, 2000, 16, 1, '', 'The image keeps its proportions: the trim is 1.497 × 1 in.'],
    // Never larger than the size asked: 10 × 6.667 in at 300 dpi, not 15 × 10 in at 200.
    [3000, 2000, 10, 10, '0', 'The image keeps its proportions: the trim is 10 × 6.667 in.'],
    // The source's own proportions, also where rounding loses part of a pixel: no note.
    [3000, 2000, 18, 12, '0.25', ''],
    [3000, 2000, 6, 4, '1', ''],
    [3000, 2000, 16, 10.667, '0.25', ''],
    // No resolution to give a trim in.
    [10, 10, 20, 20, '0.25', ''],
  ])('%i × %i at %s × %s in, bleed "%s" → "%s"', (W, H, w, h, bleed, note) => {
    expect(outerSizeNote(W, H, { id: 'custom', width: w, height: h }, bleed)).toBe(note);
  });

  test('nothing without a choice or a usable size', () => {
    expect(outerSizeNote(3000, 2000, undefined, '0.25')).toBe('');
    expect(outerSizeNote(3000, 2000, { id: 'custom', width: '', height: 4 }, '0.25')).toBe('');
  });
});
