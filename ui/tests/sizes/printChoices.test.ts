import { describe, expect, test } from 'vitest';
import {
  buildProductOptions,
  buildProductPixelOptions,
  chosenBleed,
  buildFinishedSizeOptions,
  keptEntry,
  listedProducts,
  outerSizeLines,
  planPrintPixels,
  planPrintSize,
  productOptionLabel,
  sourceFrame,
  type SizeOption,
} from '../../src/sizes';

describe('print sizes', () => {
  test('listed once each, and in millimetres only those sold in millimetres', () => {
    const names = (unit: 'in' | 'mm') =>
      listedProducts(buildProductOptions(3000, 2000), buildFinishedSizeOptions('3:2'), unit)!.map((o) => o.product);
    const inches = names('in');
    // 4 × 6 in is the ratio entry 6x4", 12 × 18 in is 18x12"; the postcards and US Letter repeat sizes listed before.
    for (const gone of ['4x6', '12x18', 'postcard', 'letter', 'postcard-a6']) expect(inches).not.toContain(gone);
    expect(inches).toEqual(expect.arrayContaining(['5x7', '8.5x11', 'a6', 'a5', 'business-card-eu', 'legal']));
    expect(new Set(inches).size).toBe(inches.length);
    const millimetres = names('mm');
    expect(millimetres).toEqual(['a6', 'a5', 'a4', 'a3', 'a2', 'business-card-eu', 'card-mm']);
    expect(listedProducts(undefined, undefined, 'in')).toBeUndefined();
  });


  test('turned to the picture: landscape, portrait, and as listed for a square', () => {
    const a5 = (W: number, H: number) => buildProductOptions(W, H).find((o) => o.product === 'a5');
    expect(a5(3000, 2000)).toMatchObject({ width: 210, height: 148, unit: 'mm' });
    expect(a5(2000, 3000)).toMatchObject({ width: 148, height: 210, unit: 'mm' });
    expect(a5(1200, 1200)).toMatchObject({ width: 148, height: 210 });
    expect(productOptionLabel(a5(3000, 2000)!)).toBe('A5 (210 × 148 mm)');
  });

  test('at 300 dpi in the pixels list, to the nearest pixel (halves down, as the engine rounds)', () => {
    const pixels = (name: string) => buildProductPixelOptions(2000, 3000).find((o) => o.product === name);
    // A5 is 1748.03 × 2480.31 px; a card 2.5 × 3.5 in exactly 750 × 1050.
    expect(pixels('a5')).toMatchObject({ width: 1748, height: 2480 });
    expect(pixels('card')).toMatchObject({ width: 750, height: 1050 });
    // The product's name without its size in brackets: the pixels say it.
    expect(productOptionLabel(pixels('card')!)).toBe('750x1050 Card');
    expect(productOptionLabel(pixels('a5')!)).toBe('1748x2480 A5');
  });
});

describe('chosenBleed', () => {
  test.each([
    [{ choice: '0.125', custom: '' as const }, 0.125],
    [{ choice: 'custom', custom: 0.1 }, 0.1],
    [{ choice: 'custom', custom: '' as const }, undefined],
    [{ choice: 'custom', custom: -1 }, undefined],
    [{ choice: '', custom: 3 }, undefined],
  ])('%o → %s', (setting, value) => {
    expect(chosenBleed(setting)).toBe(value);
  });
});

describe('keptEntry', () => {
  test('a choice of no list is kept; one equal field by field to an entry is not', () => {
    const lists: SizeOption[][] = [[{ id: 'custom', width: 1, height: 1 }, { id: '6', width: 6, height: 4 }]];
    expect(keptEntry({ id: '6', width: 6, height: 4 }, lists)).toBeUndefined();
    const custom = { id: 'custom', width: 5, height: 7 };
    expect(keptEntry(custom, lists)).toBe(custom);
    expect(keptEntry(undefined, lists)).toBeUndefined();
  });
});

describe('the fit shows only when the shapes differ', () => {
  const mm = { unit: 'mm' as const, fit: 'keep' as const, existingBleed: '' as const, marks: true };
  test.each([
    [3000, 2000, { id: '6', width: 6, height: 4 }, 'in', false],
    [3000, 2000, { id: 'product:a5', width: 210, height: 148, unit: 'mm' as const }, 'mm', true],
    [3000, 2000, { id: 'custom', width: 300, height: 200 }, 'mm', false],
    [1000, 1000, { id: 'custom', width: 100, height: 100 }, 'mm', false],
    [1000, 1000, { id: 'custom', width: 100, height: 90 }, 'mm', true],
  ])('%i × %i, %o in %s → %s', (W, H, choice, unit, differ) => {
    expect(outerSizeLines(W, H, choice, 3, { ...mm, unit: unit as 'in' | 'mm' }).shapesDiffer).toBe(differ);
  });

  test('a picture that already has its bleed offers none', () => {
    const a5 = { id: 'product:a5', width: 148, height: 210, unit: 'mm' as const };
    expect(outerSizeLines(1819, 2551, a5, 3, { ...mm, existingBleed: 3 }).shapesDiffer).toBe(false);
  });
});

describe('sourceFrame: where the cut goes on the source', () => {
  test('a crop: the trim inside the scaled picture, as fractions of the source', () => {
    const crop = planPrintSize(3000, 2000, { width: 210, height: 148, unit: 'mm', bleed: { value: 3, unit: 'mm' }, fit: 'crop' }).plan;
    // 2480 × 1748 cut from 2622 × 1748: 71 columns off each side.
    expect(crop).toMatchObject({ imageWidth: 2622, imageHeight: 1748, cutX: 71, cutY: 0 });
    expect(sourceFrame(crop)).toEqual({ left: 71 / 2622, top: 0, width: 2480 / 2622, height: 1 });
  });

  test('a picture with its bleed: the trim in the middle; in the pixels mode after the picture is scaled and cut', () => {
    const size = planPrintSize(1819, 2551, {
      width: 148, height: 210, unit: 'mm', bleed: { value: 0, unit: 'in' }, existingBleed: { value: 3, unit: 'mm' },
    }).plan;
    expect(sourceFrame(size)).toEqual({ left: 35 / 1819, top: 35 / 2551, width: 1748 / 1819, height: 2480 / 2551 });
    const pixels = planPrintPixels(2000, 1000, {
      finalWidth: 1000, finalHeight: 1000, bleed: { value: 0, unit: 'in' }, existingBleed: { value: 0.1, unit: 'in' },
    }).plan!;
    // The 2:1 picture scaled to 2000 × 1000 and cut 500 columns a side; the trim 30 px inside that.
    expect(pixels).toMatchObject({ imageWidth: 2000, imageHeight: 1000, cutX: 500 });
    expect(sourceFrame(pixels)).toEqual({ left: 530 / 2000, top: 30 / 1000, width: 940 / 2000, height: 940 / 1000 });
  });

  test('nothing for plans that keep the whole picture', () => {
    const keep = planPrintSize(3000, 2000, { width: 6, height: 4, bleed: { value: 0.25, unit: 'in' } }).plan;
    const extend = planPrintSize(3000, 2000, { width: 5, height: 5, bleed: { value: 0.25, unit: 'in' }, fit: 'extend' }).plan;
    expect(sourceFrame(keep)).toBeUndefined();
    expect(sourceFrame(extend)).toBeUndefined();
  });
});
