import { describe, expect, test } from 'vitest';
import {
  buildPixelSizeOptions,
  canDownloadInner,
  innerSizeLines,
  isNiceInches,
  proportionalHeight,
  pxToInches,
  type SizeOption,
} from '../../src/sizes';

const sizes = (options: SizeOption[]) => options.map((o) => (o.id === 'custom' ? 'Custom' : `${o.width}x${o.height}`));

describe('buildPixelSizeOptions', () => {
  test('3000 × 2000: 38 entries', () => {
    const options = buildPixelSizeOptions(3000, 2000);
    expect(sizes(options)).toEqual([
      'Custom', '3000x2000',
      '2970x1980', '2925x1950', '2880x1920', '2790x1860', '2700x1800', '2610x1740', '2520x1680', '2475x1650',
      '2430x1620', '2340x1560', '2250x1500', '2160x1440', '2070x1380', '2025x1350', '1980x1320', '1890x1260',
      '1800x1200', '1710x1140', '1620x1080', '1575x1050', '1530x1020', '1440x960', '1350x900', '1260x840',
      '1170x780', '1125x750', '1080x720', '990x660', '900x600', '810x540', '720x480', '675x450', '630x420',
      '540x360', '450x300', '360x240',
    ]);
    expect(options.slice(0, 3)).toEqual([
      { id: 'custom', width: 0, height: 0 },
      { id: 'default', width: 3000, height: 2000 },
      { id: '2970', width: 2970, height: 1980 },
    ]);
  });

  test.each([
    [1920, 1080, ['1440x810', '1200x675', '960x540', '480x270']],
    [2480, 3508, []],
    [300, 200, []],
    [250, 100, []],
  ])('%i × %i', (width, height, expected) => {
    expect(sizes(buildPixelSizeOptions(width, height))).toEqual(['Custom', `${width}x${height}`, ...expected]);
  });

  test('1000 × 1000: 88 entries, two-decimal inches let 989, 991 and 301 in', () => {
    const options = sizes(buildPixelSizeOptions(1000, 1000));
    expect(options).toHaveLength(88);
    expect(options.slice(2, 11)).toEqual([
      '991x991', '990x990', '989x989', '976x976', '975x975', '974x974', '961x961', '960x960', '959x959',
    ]);
    expect(options.slice(-5)).toEqual(['331x331', '330x330', '329x329', '301x301', '300x300']);
  });
});

describe('pxToInches', () => {
  test.each([
    [2970, 9.9],
    [1000, 3.33],
    [3000, 10],
    [2000, 6.67],
    [1980, 6.6],
    [301, 1],
    [0, 0],
    ['' as const, 0],
    [-1000, -3.33],
  ])('%s px → %s in', (pixels, inches) => {
    expect(pxToInches(pixels)).toBe(inches);
  });
});

describe('isNiceInches', () => {
  test.each([
    [10, true],
    [9.9, true],
    [3.25, true],
    [3.75, true],
    [6.6, true],
    [3.33, false],
    [6.67, false],
    [3.05, false],
    [3.15, false],
    [1.01, false],
  ])('%s → %s', (inches, nice) => {
    expect(isNiceInches(inches)).toBe(nice);
  });
});

test('proportionalHeight multiplies first', () => {
  expect(proportionalHeight(3000, 2000, 2970)).toBe(1980);
  expect(proportionalHeight(1920, 1080, 1440)).toBe(810);
});

describe('canDownloadInner', () => {
  test.each([
    [{ id: 'default', width: 3000, height: 2000 }, '0', true],
    [{ id: 'custom', width: 0, height: 0 }, '0', false],
    [{ id: 'custom', width: 1200, height: '' as const }, '0', false],
    [{ id: 'custom', width: 1200, height: 1800 }, '0.25', true],
    [{ id: 'custom', width: -5, height: 1800 }, '0', false],
    [{ id: 'default', width: 3000, height: 2000 }, '', false],
    [undefined, '0', false],
  ])('%o with bleed "%s" → %s', (choice, bleed, allowed) => {
    expect(canDownloadInner(choice, bleed)).toBe(allowed);
  });
});

describe('innerSizeLines', () => {
  const custom = (width: number | '', height: number | '') => ({ id: 'custom', width, height });

  test.each([
    // source, final size, bleed → picture, bleed left and right, bleed top and bottom, note.
    // No side has less than the bleed asked: where the search's rows above and
    // below would be fewer, the picture shrinks inside the room the bleed leaves.
    [3000, 2000, 2970, 1980, '0.25', '2745x1830', '112/113', '75',
      'The bleed differs between the sides: the picture keeps the source’s proportions.'],
    [3000, 2000, 1200, 1800, '0.25', '1050x700', '75', '550',
      'The bleed differs between the sides and is more than twice the 75 px asked for.'],
    [3000, 2000, 2025, 1350, '0.25', '1800x1200', '112/113', '75',
      'The bleed differs between the sides: the picture keeps the source’s proportions.'],
    [3000, 2000, 1800, 1200, '1', '900x600', '450', '300',
      'The bleed differs between the sides: the picture keeps the source’s proportions.'],
    // The same bleed on every side, and no bleed at all: no note.
    [1000, 1000, 1150, 1150, '0.25', '1000x1000', '75', '75', ''],
    [3000, 2000, 2970, 1980, '0', '2970x1980', '0', '0', ''],
    // None asked for, yet bands above and below.
    [3000, 2000, 1200, 1800, '0', '1200x800', '0', '500',
      'The bleed differs between the sides, though none was asked for.'],
    // Even, but the search went on past twice the bleed asked for.
    [1000, 700, 600, 426, '0.01', '580x406', '10', '10',
      'The bleed is more than twice the 3 px asked for.'],
    [1000, 700, 600, 423, '0', '590x413', '5', '5',
      'A bleed is added, though none was asked for.'],
  ])('%i × %i to %i × %i, bleed %s', (W, H, width, height, bleed, picture, bleedX, bleedY, note) => {
    expect(innerSizeLines(W, H, { id: String(width), width, height }, bleed)).toMatchObject({ picture, bleedX, bleedY, note });
  });

  test('no candidate of the search: the picture height rounded, the rest split with the odd row at the bottom', () => {
    expect(innerSizeLines(1000, 999, custom(500, 500), '0.25')).toMatchObject({
      picture: '350x350',
      bleedX: '75',
      bleedY: '75',
      note: '',
      shapesDiffer: true,
    });
    expect(innerSizeLines(1000, 999, custom(500, 501), '0.25')).toMatchObject({ picture: '350x350', bleedY: '75/76' });
  });

  test('a bleed wider than the size: Unknown, and the command\'s refusal as the note', () => {
    expect(innerSizeLines(1000, 999, custom(100, 100), '0.25')).toMatchObject({
      picture: 'Unknown',
      bleedX: 'Unknown',
      bleedY: 'Unknown',
      note: 'Could not calculate appropriate image bleed!',
    });
  });

  test('crop and extend, offered where the shapes differ, keep the bleed asked on every side', () => {
    const size = custom(1800, 1200);
    const kept = innerSizeLines(3000, 2000, size, '0.25');
    expect(kept).toMatchObject({ picture: '1575x1050', bleedX: '112/113', bleedY: '75', shapesDiffer: true });
    const crop = innerSizeLines(3000, 2000, size, '0.25', { unit: 'in', fit: 'crop', marks: true });
    expect(crop).toMatchObject({ picture: '1650x1050', bleedX: '75', bleedY: '75', cut: { leftRight: '0', topBottom: '25' } });
    const extend = innerSizeLines(3000, 2000, size, '0.25', { unit: 'in', fit: 'extend', marks: true });
    expect(extend).toMatchObject({ picture: '1575x1050', bleedX: '75', bleedY: '75', cut: undefined });
    // 3 mm is 35.43 px: 36 a side.
    const millimetres = innerSizeLines(3000, 2000, size, 3, { unit: 'mm', fit: 'crop', marks: true });
    expect(millimetres).toMatchObject({ picture: '1728x1128', bleedX: '36', bleedY: '36' });
    // The source's own shape with no bleed: nothing to choose.
    expect(innerSizeLines(3000, 2000, custom(2970, 1980), '0')).toMatchObject({ shapesDiffer: false });
  });

  test.each([
    ['a custom size of 0', custom(0, 0), '0.25'],
    ['an emptied custom size', custom(1200, ''), '0.25'],
    ['a fraction the command refuses', custom(1000.5, 700), '0.25'],
    ['the bleed "Bleed"', custom(1200, 1800), ''],
  ])('%s: Unknown and no note', (_, choice, bleed) => {
    expect(innerSizeLines(3000, 2000, choice, bleed)).toMatchObject({
      picture: 'Unknown',
      bleedX: 'Unknown',
      bleedY: 'Unknown',
      note: '',
    });
  });
});
