// What the panels offer beyond the sizes in the source's proportions, and what
// they show for it: units, bleeds in either unit, print sizes, the fit when
// the shapes differ, a bleed the picture already has. The numbers shown are
// the plan's (./printPlan), so the panel is the file.

import {
  bleedSides,
  inchesOf,
  millimetresPerInch,
  nearest,
  planPrintPixels,
  planPrintSize,
  type Fit,
  type Length,
  type LengthUnit,
  type PrintPlan,
  type PrintRequest,
} from './printPlan';
import { orientedSize, productPixels, products } from './products';
import { readNumber, type SizeOption, type SizeValue } from './sizeOption';
import { writeFixed, writeNumber } from './writeNumber';

/** The bleeds each unit's list offers, as the lists hold them. */
export const bleedChoicesByUnit: Record<LengthUnit, readonly string[]> = {
  in: ['0', '0.125', '0.25', '0.5', '0.75', '1'],
  mm: ['0', '2', '3', '5'],
};

/** The list value of the entry that shows an input for a bleed of one's own. */
export const customBleed = 'custom';

/** A bleed list's state in one unit: the entry chosen and what was typed for a custom one. */
export interface BleedSetting {
  choice: string;
  custom: SizeValue;
}

/** The bleed chosen as a number in its unit; undefined for "Bleed", an empty or negative custom value. */
export function chosenBleed(setting: BleedSetting): number | undefined {
  const value = readNumber(setting.choice === customBleed ? setting.custom : setting.choice);
  return value === undefined || value < 0 ? undefined : value;
}

/** An entry of a bleed list: 0.25" in inches, 3 mm in millimetres. */
export function bleedLabel(value: string, unit: LengthUnit): string {
  return unit === 'in' ? `${value}"` : `${value} mm`;
}

/** The unit's name in the panels' labels: "IN" or "MM". */
export function unitLabel(unit: LengthUnit): string {
  return unit.toUpperCase();
}

/** The unit of an entry of the inches list: its own, or the panel's for the custom entry. */
export function entryUnit(option: SizeOption, panelUnit: LengthUnit): LengthUnit {
  return option.unit ?? (option.id === 'custom' ? panelUnit : 'in');
}

/** Pixels at a resolution as a length in `unit`: inches to three decimals, millimetres to two. */
export function lengthAt(pixels: number, dpi: number, unit: LengthUnit): number {
  return unit === 'in' ? Number(writeFixed(pixels / dpi, 3)) : Number(writeFixed((pixels / dpi) * millimetresPerInch, 2));
}

/** Print sizes for the inches list, each turned to the picture's orientation. */
export function buildProductOptions(imageWidth: number, imageHeight: number): SizeOption[] {
  return products.map((product) => {
    const [width, height] = orientedSize(product.width, product.height, imageWidth, imageHeight);
    return { id: `product:${product.name}`, width, height, unit: product.unit, product: product.name };
  });
}

/** Print sizes for the pixels list: the same products at 300 dpi, turned to the picture. */
export function buildProductPixelOptions(imageWidth: number, imageHeight: number): SizeOption[] {
  return products.map((product) => {
    const [width, height] = productPixels(product, imageWidth, imageHeight);
    return { id: `product:${product.name}`, width, height, product: product.name };
  });
}

/**
 * The print sizes the inches list shows: in millimetres only those sold in
 * millimetres; none that is an entry already (a size in the picture's own
 * proportions, or an earlier print size of the same sides, as Postcard 4 × 6
 * in is 4 × 6 in).
 */
export function listedProducts(
  productOptions: SizeOption[] | undefined,
  ratioOptions: SizeOption[] | undefined,
  unit: LengthUnit,
): SizeOption[] | undefined {
  if (!productOptions) return undefined;
  const key = (width: SizeValue, height: SizeValue, entryUnit: LengthUnit) => `${width}x${height} ${entryUnit}`;
  const seen = new Set((ratioOptions ?? []).filter((entry) => entry.id !== 'custom').map((entry) => key(entry.width, entry.height, 'in')));
  return productOptions.filter((entry) => {
    const entryUnit = entry.unit ?? 'in';
    if (unit === 'mm' && entryUnit === 'in') return false;
    const sides = key(entry.width, entry.height, entryUnit);
    if (seen.has(sides)) return false;
    seen.add(sides);
    return true;
  });
}

/** Entries equal field by field. */
export function sameEntry(a: SizeOption, b: SizeOption): boolean {
  return a.id === b.id && a.width === b.width && a.height === b.height && a.unit === b.unit && a.product === b.product;
}

/**
 * The choice when no entry of the lists equals it: a size carried over from
 * the previous picture, which the list then shows as kept.
 */
export function keptEntry(choice: SizeOption | undefined, lists: (SizeOption[] | undefined)[]): SizeOption | undefined {
  if (!choice) return undefined;
  return lists.some((list) => list?.some((option) => option === choice || sameEntry(option, choice))) ? undefined : choice;
}

/** What the panels send beyond the size and the bleed. */
export interface PrintSettings {
  unit: LengthUnit;
  fit: Fit;
  /** The bleed the picture already has, in the panel's unit; empty or 0 for none. */
  existingBleed: SizeValue;
  marks: boolean;
}

function existingBleedLength(settings: PrintSettings): Length | undefined {
  const value = readNumber(settings.existingBleed);
  return value === undefined || value === 0 ? undefined : { value, unit: settings.unit };
}

/** The trim size chosen in the inches panel, in its unit; undefined unless both are numbers other than 0. */
function chosenTrim(choice: SizeOption | undefined, panelUnit: LengthUnit) {
  if (!choice) return undefined;
  const width = readNumber(choice.width);
  const height = readNumber(choice.height);
  if (width === undefined || height === undefined || width === 0 || height === 0) return undefined;
  return { width, height, unit: entryUnit(choice, panelUnit) };
}

export interface OuterPrint {
  /** What the command is asked, with fit only where the shapes differ. */
  request: PrintRequest;
  plan?: PrintPlan;
  failure?: string;
  /** The picture's shape differs from the size asked: the fit choice shows. */
  shapesDiffer: boolean;
}

/**
 * The inches panel's request and its plan. Without a bleed ("Bleed") the plan
 * is made with none, for the resolution. Undefined without a usable size.
 */
export function outerPrint(
  imageWidth: number,
  imageHeight: number,
  choice: SizeOption | undefined,
  bleed: number | undefined,
  settings: PrintSettings,
): OuterPrint | undefined {
  const trim = chosenTrim(choice, settings.unit);
  if (!trim) return undefined;
  const request: PrintRequest = {
    width: trim.width,
    height: trim.height,
    unit: trim.unit,
    bleed: { value: bleed ?? 0, unit: settings.unit },
    marks: settings.marks,
  };
  const existing = existingBleedLength(settings);
  if (existing) request.existingBleed = existing;
  const kept = planPrintSize(imageWidth, imageHeight, request);
  const shapesDiffer = !existing && kept.plan !== undefined && differsFromTrim(kept.plan, request);
  if (shapesDiffer && settings.fit !== 'keep') {
    const fitted = { ...request, fit: settings.fit };
    const planned = planPrintSize(imageWidth, imageHeight, fitted);
    return { request: fitted, plan: planned.plan, failure: planned.failure, shapesDiffer };
  }
  return { request, plan: kept.plan, failure: kept.failure, shapesDiffer };
}

/** The picture kept in proportion is more than a pixel short of the size asked along a side. */
function differsFromTrim(plan: PrintPlan, request: PrintRequest): boolean {
  if (plan.dpi === 0) return false;
  const unit = request.unit ?? 'in';
  const boxWidth = nearest(Math.fround(inchesOf({ value: request.width ?? 0, unit }) * plan.dpi));
  const boxHeight = nearest(Math.fround(inchesOf({ value: request.height ?? 0, unit }) * plan.dpi));
  return Math.abs(plan.trim.width - boxWidth) > 1 || Math.abs(plan.trim.height - boxHeight) > 1;
}

export interface CutLines {
  leftRight: string;
  topBottom: string;
}

/** The columns and rows a crop cuts off the picture, each side, in pixels of the print. */
export function cutLines(plan: PrintPlan): CutLines | undefined {
  if (plan.rule !== 'crop') return undefined;
  const right = plan.imageWidth - plan.trim.width - plan.cutX;
  const bottom = plan.imageHeight - plan.trim.height - plan.cutY;
  const pair = (a: number, b: number) => (a === b ? writeNumber(a) : `${writeNumber(a)}/${writeNumber(b)}`);
  return { leftRight: pair(plan.cutX, right), topBottom: pair(plan.cutY, bottom) };
}

/** Bleed on two opposite sides: one number when equal, "left/right" when not. */
export function sidesText(first: number, second: number): string {
  return first === second ? writeNumber(first) : `${writeNumber(first)}/${writeNumber(second)}`;
}

/** The one-line note on what the plan does with the picture; empty when there is nothing to say. */
export function printNote(plan: PrintPlan | undefined, unit: LengthUnit, shapesDiffer: boolean): string {
  if (!plan || plan.dpi === 0) return '';
  const size = (width: number, height: number) =>
    `${writeNumber(lengthAt(width, plan.dpi, unit))} × ${writeNumber(lengthAt(height, plan.dpi, unit))} ${unit}`;
  switch (plan.rule) {
    case 'design':
    case 'keep':
      if (!shapesDiffer) return '';
      return `The image keeps its proportions: the trim is ${size(plan.trim.width, plan.trim.height)}.`;
    case 'extend':
      return `The picture is ${size(plan.picture.width, plan.picture.height)} inside the trim; the rest is filled like the bleed.`;
    case 'existing':
      return `No bleed is added: the trim is ${size(plan.trim.width, plan.trim.height)} in the middle of the picture.`;
    default:
      return '';
  }
}

/** The pixels panel's request and its plan; undefined without a source size, a bleed or a size the command takes. */
export function innerPrint(
  imageWidth: number,
  imageHeight: number,
  finalWidth: number | undefined,
  finalHeight: number | undefined,
  bleed: number | undefined,
  settings: Omit<PrintSettings, 'existingBleed'>,
): OuterPrint | undefined {
  if (!imageWidth || !imageHeight || finalWidth === undefined || finalHeight === undefined || bleed === undefined) {
    return undefined;
  }
  const request: PrintRequest = {
    finalWidth,
    finalHeight,
    bleed: { value: bleed, unit: settings.unit },
    marks: settings.marks,
  };
  const kept = planPrintPixels(imageWidth, imageHeight, request);
  let shapesDiffer = kept.failure !== undefined;
  if (kept.plan) {
    const sides = bleedSides(kept.plan);
    shapesDiffer = kept.plan.rule === 'rounded' || Math.abs(sides.top - sides.left) > 1;
  }
  if (shapesDiffer && settings.fit !== 'keep') {
    const fitted = { ...request, fit: settings.fit };
    const planned = planPrintPixels(imageWidth, imageHeight, fitted);
    return { request: fitted, plan: planned.plan, failure: planned.failure, shapesDiffer };
  }
  return { request, plan: kept.plan, failure: kept.failure, shapesDiffer };
}

/** A part of the source, each side a fraction of the source's width or height. */
export interface SourceFrame {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * Where the cut goes on the source, for a plan that cuts into the picture: a
 * crop (the trim inside the scaled picture) or a picture that already has its
 * bleed (the trim inside the picture as it is). Undefined for every other plan.
 */
export function sourceFrame(plan: PrintPlan | undefined): SourceFrame | undefined {
  if (!plan || (plan.rule !== 'crop' && plan.rule !== 'existing') || plan.imageWidth === 0 || plan.imageHeight === 0) {
    return undefined;
  }
  // The picture on the canvas is the image (the source resampled) cut at cutX, cutY:
  // a canvas point lies at cut + (point - picture corner) in the image.
  return {
    left: (plan.cutX + plan.trim.x - plan.picture.x) / plan.imageWidth,
    top: (plan.cutY + plan.trim.y - plan.picture.y) / plan.imageHeight,
    width: plan.trim.width / plan.imageWidth,
    height: plan.trim.height / plan.imageHeight,
  };
}
