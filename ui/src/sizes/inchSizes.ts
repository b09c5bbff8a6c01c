// The inches panel's numbers: finished sizes that fit the source's ratio, the
// resolution the source allows and the output size with the bleed added.

import { readNumber, type SizeOption } from './sizeOption';
import { writeFixed, writeNumber } from './writeNumber';

export const maximumDpi = 300;

/**
 * Custom (1 × 1) first, then every M × (M·c/a) for M from 1 to 19 whose
 * height is whole, for the ratio text "a:c".
 */
export function buildFinishedSizeOptions(aspectRatio: string): SizeOption[] {
  const [first, second] = aspectRatio.split(':');
  const a = Number(first);
  const c = Number(second);
  const options: SizeOption[] = [{ id: 'custom', width: 1, height: 1 }];
  for (let m = 1; m < 20; m++) {
    const height = (m * c) / a;
    if (Number.isInteger(height)) options.push({ id: writeNumber(m), width: m, height });
  }
  return options;
}

/**
 * The source's pixels per inch along the tighter side, at most 300; undefined
 * without a choice or when its width or height is not a number other than 0.
 */
export function outputDpi(
  imageWidth: number,
  imageHeight: number,
  choice: SizeOption | undefined,
): number | undefined {
  if (!choice) return undefined;
  const width = readNumber(choice.width);
  const height = readNumber(choice.height);
  if (width === undefined || height === undefined || width === 0 || height === 0) return undefined;
  return Math.min(maximumDpi, Math.min(imageWidth / width, imageHeight / height));
}

/** The resolution with exactly three decimals, or empty when there is none. */
export function outputDpiText(dpi: number | undefined): string {
  return dpi === undefined ? '' : writeFixed(dpi, 3);
}

/** Whether the low-resolution warning shows (no resolution, or 0, counts as 300). */
export function isBelowMaximumDpi(dpi: number | undefined): boolean {
  return (dpi || maximumDpi) < maximumDpi;
}

/**
 * Pixels along one side: the bleed a side rounded down first, the trim size
 * not rounded on its own, the sum rounded up.
 */
export function outputPixels(
  dpi: number | undefined,
  finishedInches: number | undefined,
  bleedInches: number | undefined,
): number | undefined {
  if (dpi === undefined || finishedInches === undefined || bleedInches === undefined) return undefined;
  const bleedPixels = Math.floor(bleedInches * dpi);
  return Math.ceil(dpi * finishedInches + bleedPixels * 2);
}

/** Inches along one side with the bleed on both ends. */
export function outputInches(finishedInches: number, bleedInches: number): number {
  return finishedInches + bleedInches * 2;
}

export interface OuterSizeLines {
  dpi: number | undefined;
  dpiText: string;
  widthPx: number | undefined;
  heightPx: number | undefined;
  /** A number, or the text "Unknown". */
  widthIn: number | 'Unknown';
  heightIn: number | 'Unknown';
  canDownload: boolean;
}

/** Everything the inches panel shows for a source size, a choice and a bleed choice. */
export function outerSizeLines(
  imageWidth: number,
  imageHeight: number,
  choice: SizeOption | undefined,
  bleedChoice: string,
): OuterSizeLines {
  const dpi = outputDpi(imageWidth, imageHeight, choice);
  const bleed = readNumber(bleedChoice);
  const width = readNumber(choice?.width);
  const height = readNumber(choice?.height);
  const sizeKnown = width !== undefined && height !== undefined && width !== 0 && height !== 0;
  const inchesKnown = bleed !== undefined && sizeKnown;
  return {
    dpi,
    dpiText: outputDpiText(dpi),
    widthPx: bleed === undefined ? undefined : outputPixels(dpi, width, bleed),
    heightPx: bleed === undefined ? undefined : outputPixels(dpi, height, bleed),
    widthIn: inchesKnown ? outputInches(width, bleed) : 'Unknown',
    heightIn: inchesKnown ? outputInches(height, bleed) : 'Unknown',
    canDownload: choice !== undefined && sizeKnown && bleed !== undefined,
  };
}
