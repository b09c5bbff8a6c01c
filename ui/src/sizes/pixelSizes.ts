// The pixels panel's numbers: smaller sizes in the source's proportions whose
// print sizes at 300 dpi are whole inches or simple fractions of one, and what
// the file will hold, by the engine's own arithmetic (./sizePlan).

import { cutLines, innerPrint, sidesText, type CutLines, type OuterPrint, type PrintSettings } from './printChoices';
import { bleedPixels, bleedSides, inchesOf, type PrintPlan } from './printPlan';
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

export interface InnerSizeLines {
  /** The picture inside the bleed, as "1050x700", or "Unknown". */
  picture: string;
  /** The columns left and right of the trim ("75", or "75/76" when they differ), or "Unknown". */
  bleedX: string;
  /** The rows above and below the trim, likewise. */
  bleedY: string;
  /** A one-line note on an uneven or wide bleed, or the command's refusal; empty when there is none. */
  note: string;
}

export interface InnerPrintLines extends InnerSizeLines {
  /** The size's shape differs from the picture's: the fit choice shows. */
  shapesDiffer: boolean;
  /** What a crop cuts off each side, in pixels; undefined unless cropping. */
  cut: CutLines | undefined;
  /** The request the save sends, and its plan. */
  print: OuterPrint | undefined;
}

const unknownInnerLines: InnerSizeLines = { picture: 'Unknown', bleedX: 'Unknown', bleedY: 'Unknown', note: '' };

/** A size the command takes: a whole number of pixels from 1 to 2^32 − 1. */
function wholePixels(value: SizeValue | undefined): number | undefined {
  const number = readNumber(value);
  return number !== undefined && Number.isInteger(number) && number >= 1 && number <= 4294967295 ? number : undefined;
}

/**
 * The file's size for an entry of the pixels list: the entry's own pixels, but
 * for a print size the entry is the trim and the bleed goes outside it.
 */
export function finalPixels(
  choice: SizeOption | undefined,
  bleed: number | undefined,
  unit: PrintSettings['unit'],
): [number | undefined, number | undefined] {
  const width = wholePixels(choice?.width);
  const height = wholePixels(choice?.height);
  if (!choice?.product || width === undefined || height === undefined || bleed === undefined) return [width, height];
  const added = 2 * bleedPixels(inchesOf({ value: bleed, unit }), 300);
  return [width + added, height + added];
}

export const pixelSettings: Omit<PrintSettings, 'existingBleed'> = { unit: 'in', fit: 'keep', marks: true };

/**
 * What download_image_with_inner_bleed_added will write inside the size
 * chosen: the picture and the bleed on each side. Unknown without a source
 * size, a bleed, or a size the command takes.
 */
export function innerSizeLines(
  imageWidth: number,
  imageHeight: number,
  choice: SizeOption | undefined,
  bleedChoice: string | number | undefined,
  settings: Omit<PrintSettings, 'existingBleed'> = pixelSettings,
): InnerPrintLines {
  const bleed = typeof bleedChoice === 'string' ? readNumber(bleedChoice) : bleedChoice;
  const [finalWidth, finalHeight] = finalPixels(choice, bleed, settings.unit);
  const print = innerPrint(imageWidth, imageHeight, finalWidth, finalHeight, bleed, settings);
  const unknown = { ...unknownInnerLines, shapesDiffer: false, cut: undefined, print };
  if (!print) return unknown;
  if (!print.plan) return { ...unknown, note: print.failure ?? '', shapesDiffer: print.shapesDiffer };
  const plan = print.plan;
  const sides = bleedSides(plan);
  const requested = bleedPixels(inchesOf(print.request.bleed), 300);
  return {
    picture: `${writeNumber(plan.picture.width)}x${writeNumber(plan.picture.height)}`,
    bleedX: sidesText(sides.left, sides.right),
    bleedY: sidesText(sides.top, sides.bottom),
    note: innerBleedNote(plan, requested),
    shapesDiffer: print.shapesDiffer,
    cut: cutLines(plan),
    print,
  };
}

/** Says when the bleed differs between the sides or is more than twice the bleed asked for. */
function innerBleedNote(plan: PrintPlan, requested: number): string {
  if (plan.rule === 'extend') return 'The picture keeps its proportions inside the trim; the rest is filled like the bleed.';
  if (plan.rule === 'crop') return '';
  const sides = bleedSides(plan);
  const bleedX = Math.max(sides.left, sides.right);
  const bleedY = Math.max(sides.top, sides.bottom);
  const uneven = bleedX !== bleedY;
  const wide = Math.max(bleedX, bleedY) > 2 * requested;
  if (requested === 0) {
    if (uneven) return 'The bleed differs between the sides, though none was asked for.';
    return wide ? 'A bleed is added, though none was asked for.' : '';
  }
  const twice = `more than twice the ${requested} px asked for`;
  if (uneven && wide) return `The bleed differs between the sides and is ${twice}.`;
  if (uneven) return 'The bleed differs between the sides: the picture keeps the source’s proportions.';
  return wide ? `The bleed is ${twice}.` : '';
}
