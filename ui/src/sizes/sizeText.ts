// How the page writes sizes in its lines and its two lists.

import { pxToInches } from './pixelSizes';
import type { SizeOption, SizeValue } from './sizeOption';
import { writeNumber } from './writeNumber';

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
