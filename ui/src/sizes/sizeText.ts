// How the page writes sizes in its lines and its two lists.

import { pxToInches } from './pixelSizes';
import type { LengthUnit } from './printPlan';
import { findProduct } from './products';
import type { SizeOption, SizeValue } from './sizeOption';
import { writeFixed, writeNumber } from './writeNumber';

/** The bleeds both panels offer, in inches, as their lists hold them. */
export const bleedChoices = ['0', '0.25', '0.5', '0.75', '1'];

/** A number as the page writes it; "Unknown" when absent or 0. */
export function knownOrUnknown(value: number | undefined): string {
  return value ? writeNumber(value) : 'Unknown';
}

/** Inches of the inches panel, which are a number or already "Unknown". */
export function inchesText(value: number | 'Unknown'): string {
  return value === 'Unknown' ? value : writeNumber(value);
}

/** The inches at 300 dpi of a pixel size; an absent size counts as 0. */
export function inchesOfPixels(value: SizeValue | undefined): string {
  return writeNumber(pxToInches(value ?? 0));
}

function sizeLabel(option: SizeOption, unit: string): string {
  return option.id === 'custom' ? 'Custom' : `${writeNumber(Number(option.width))}x${writeNumber(Number(option.height))}${unit}`;
}

/** An entry of the inches list: "Custom", or 6x4". */
export function finishedSizeLabel(option: SizeOption): string {
  return sizeLabel(option, '"');
}

/** An entry of the pixels list: "Custom", or 2970x1980. */
export function pixelSizeLabel(option: SizeOption): string {
  return sizeLabel(option, '');
}

/** A size in a unit: 5x7" in inches, 148x105 mm in millimetres. */
export function lengthPairLabel(option: SizeOption, unit: LengthUnit): string {
  const pair = `${writeNumber(Number(option.width))}x${writeNumber(Number(option.height))}`;
  return unit === 'in' ? `${pair}"` : `${pair} mm`;
}

/** A print size's entry: its name and its size as turned to the picture ("A5 (210 × 148 mm)"). */
export function productOptionLabel(option: SizeOption): string {
  const product = option.product === undefined ? undefined : findProduct(option.product);
  if (!product) return lengthPairLabel(option, option.unit ?? 'in');
  const listed = `${writeNumber(product.width)} × ${writeNumber(product.height)}`;
  if (option.unit === undefined) {
    // An entry of the pixels list: its pixels at 300 dpi, then the product's
    // name without its size in brackets (the pixels say it), so it fits a narrow column.
    return `${writeNumber(Number(option.width))}x${writeNumber(Number(option.height))} ${product.label.replace(/ \(.*\)$/, '')}`;
  }
  return product.label.replace(listed, `${writeNumber(Number(option.width))} × ${writeNumber(Number(option.height))}`);
}

/** A pixel size at 300 dpi as a length: inches to two decimals, millimetres to one; an absent size counts as 0. */
export function pixelLengthText(value: SizeValue | undefined, unit: LengthUnit): string {
  if (unit === 'in') return inchesOfPixels(value);
  const pixels = Number(value ?? 0);
  return pixels ? writeNumber(Number(writeFixed((pixels / 300) * 25.4, 1))) : '0';
}

/** A page of a document in the page list: "Page 2 of 3 · 5 × 3 in" (inches to 2 decimals, millimetres to 1). */
export function pageLabel(page: number, pages: number, widthInches: number, heightInches: number, unit: LengthUnit): string {
  const length = (inches: number): string =>
    unit === 'in' ? writeNumber(Number(writeFixed(inches, 2))) : writeNumber(Number(writeFixed(inches * 25.4, 1)));
  return `Page ${page} of ${pages} · ${length(widthInches)} × ${length(heightInches)} ${unit}`;
}
