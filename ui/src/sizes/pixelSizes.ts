// The pixels panel's numbers: smaller sizes in the source's proportions whose
// print sizes at 300 dpi are whole inches or simple fractions of one.

import { readNumber, type SizeOption, type SizeValue } from './sizeOption';
import { writeFixed, writeNumber } from './writeNumber';

/** Hundredths of an inch, written without decimals, that make a size "nice". */
const niceHundredths = new Set(['10', '20', '25', '30', '40', '50', '60', '70', '75', '80', '90']);

/** The smallest width offered below the source's own. */
export const smallestPixelWidth = 300;

/** Inches at 300 dpi to two decimals (halves away from zero); 0 for 0 or empty. */
export function pxToInches(pixels: SizeValue): number {
  if (pixels === 0 || pixels === '') return 0;
  return Number(writeFixed(pixels / 300, 2));
}

/** A whole number of inches, or a fraction of two decimals among the nice hundredths. */
export function isNiceInches(inches: number): boolean {
  if (Number.isInteger(inches)) return true;
  const rounded = Number(writeFixed(inches, 2));
  const fraction = Number(writeFixed(rounded - Math.floor(rounded), 2));
  return niceHundredths.has(writeFixed(fraction * 100, 0));
}

/** The height in the source's proportions for a width k (multiplication first). */
export function proportionalHeight(imageWidth: number, imageHeight: number, width: number): number {
  return (imageHeight * width) / imageWidth;
}

/**
 * Custom (0 × 0) and the source's own size first, then every width from
 * W − 1 down to 300 whose proportional height is whole and whose two inch
 * sizes are nice.
 */
export function buildPixelSizeOptions(imageWidth: number, imageHeight: number): SizeOption[] {
  const options: SizeOption[] = [
    { id: 'custom', width: 0, height: 0 },
    { id: 'default', width: imageWidth, height: imageHeight },
  ];
  for (let width = imageWidth - 1; width >= smallestPixelWidth; width--) {
    const height = proportionalHeight(imageWidth, imageHeight, width);
    if (Number.isInteger(height) && isNiceInches(pxToInches(width)) && isNiceInches(pxToInches(height))) {
      options.push({ id: writeNumber(width), width, height });
    }
  }
  return options;
}

/** A choice with a width and a height above 0 (empty counts as 0) and a bleed that is a number. */
export function canDownloadInner(choice: SizeOption | undefined, bleedChoice: string): boolean {
  if (!choice) return false;
  const width = Number(choice.width);
  const height = Number(choice.height);
  return width > 0 && height > 0 && readNumber(bleedChoice) !== undefined;
}
