// The inches panel's numbers: finished sizes that fit the source's ratio, and
// what the file will be: its resolution and its size with the bleed added, by
// the engine's own arithmetic (./sizePlan).

import { cutLines, lengthAt, outerPrint, printNote, type CutLines, type OuterPrint, type PrintSettings } from './printChoices';
import { planOuterBleed, type OuterBleedPlan, type Planned } from './sizePlan';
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

/** The choice's width and height when both are numbers other than 0. */
function chosenInches(choice: SizeOption | undefined): { width: number; height: number } | undefined {
  if (!choice) return undefined;
  const width = readNumber(choice.width);
  const height = readNumber(choice.height);
  if (width === undefined || height === undefined || width === 0 || height === 0) return undefined;
  return { width, height };
}

/**
 * What download_image_with_bleed will write for the choice, worked out as the
 * engine does; undefined without a choice or when its width or height is not a
 * number other than 0. The resolution does not depend on the bleed, so without
 * a bleed ("Bleed") the plan is made with none.
 */
export function outerPlan(
  imageWidth: number,
  imageHeight: number,
  choice: SizeOption | undefined,
  bleedInches: number | undefined,
): Planned<OuterBleedPlan> | undefined {
  const size = chosenInches(choice);
  if (!size) return undefined;
  return planOuterBleed(imageWidth, imageHeight, size.width, size.height, bleedInches ?? 0);
}

/**
 * The resolution the file gets: the source's pixels per inch along the tighter
 * side, at most 300, rounded down. Undefined without a choice, when its width
 * or height is not a number other than 0, and when the command refuses it.
 */
export function outputDpi(
  imageWidth: number,
  imageHeight: number,
  choice: SizeOption | undefined,
): number | undefined {
  return outerPrint(imageWidth, imageHeight, choice, 0, inchSettings)?.plan?.dpi;
}

/** The resolution with exactly three decimals, or empty when there is none. */
export function outputDpiText(dpi: number | undefined): string {
  return dpi === undefined ? '' : writeFixed(dpi, 3);
}

/** Whether the low-resolution warning shows (no resolution, or 0, counts as 300). */
export function isBelowMaximumDpi(dpi: number | undefined): boolean {
  return (dpi || maximumDpi) < maximumDpi;
}

/** Pixels at a resolution as inches, to at most three decimals. */
export function inchesAt(pixels: number, dpi: number): number {
  return Number(writeFixed(pixels / dpi, 3));
}

export interface OuterSizeLines {
  dpi: number | undefined;
  dpiText: string;
  widthPx: number | undefined;
  heightPx: number | undefined;
  /** In the panel's unit: a number, or the text "Unknown". */
  widthIn: number | 'Unknown';
  heightIn: number | 'Unknown';
  canDownload: boolean;
  /** The picture's shape differs from the size asked: the fit choice shows. */
  shapesDiffer: boolean;
  /** What a crop cuts off each side, in pixels; undefined unless cropping. */
  cut: CutLines | undefined;
  /** The command's refusal, or what the plan does with the picture; empty when nothing. */
  note: string;
  /** The request the save sends, and its plan. */
  print: OuterPrint | undefined;
}

export const inchSettings: PrintSettings = { unit: 'in', fit: 'keep', existingBleed: '', marks: true };

/**
 * Everything the inches panel shows for a source size, a choice, a bleed and
 * the print settings: the file's own numbers, in the panel's unit.
 */
export function outerSizeLines(
  imageWidth: number,
  imageHeight: number,
  choice: SizeOption | undefined,
  bleedChoice: string | number | undefined,
  settings: PrintSettings = inchSettings,
): OuterSizeLines {
  const bleed = typeof bleedChoice === 'string' ? readNumber(bleedChoice) : bleedChoice;
  const print = outerPrint(imageWidth, imageHeight, choice, bleed, settings);
  const plan = print?.plan;
  const dpi = plan?.dpi;
  const sized = bleed === undefined ? undefined : plan;
  const lengthsKnown = sized !== undefined && sized.dpi > 0;
  return {
    dpi,
    dpiText: outputDpiText(dpi),
    widthPx: sized?.outputWidth,
    heightPx: sized?.outputHeight,
    widthIn: lengthsKnown ? lengthAt(sized.outputWidth, sized.dpi, settings.unit) : 'Unknown',
    heightIn: lengthsKnown ? lengthAt(sized.outputHeight, sized.dpi, settings.unit) : 'Unknown',
    canDownload: print !== undefined && bleed !== undefined,
    shapesDiffer: print?.shapesDiffer ?? false,
    cut: plan ? cutLines(plan) : undefined,
    note: print?.failure ?? printNote(plan, settings.unit, print?.shapesDiffer ?? false),
    print,
  };
}

/**
 * The one-line note under the inch sizes: the command's refusal, or the trim
 * the file really has when the source's proportions differ from the finished
 * size; empty otherwise.
 */
export function outerSizeNote(
  imageWidth: number,
  imageHeight: number,
  choice: SizeOption | undefined,
  bleedChoice: string,
  settings: PrintSettings = inchSettings,
): string {
  return outerSizeLines(imageWidth, imageHeight, choice, bleedChoice, settings).note;
}
