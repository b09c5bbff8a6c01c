// Every request the print-shop choices make: a trim size in inches or
// millimetres (or a final size in pixels), a bleed in either unit, what to do
// when the picture's shape differs from the size (keep, crop, extend), and a
// bleed the picture already has. The engine's plan_print_size and
// plan_print_pixels step for step, in 32-bit floats where it uses them; the
// table tests/fixtures/size_plans.json holds the engine's own answers.

import {
  canvasTooLarge,
  fittedSize,
  noBleedFound,
  outerBleedArgumentFailure,
  planInnerBleed,
  planOuterBleed,
  saturateU32,
  type InnerBleedPlan,
  type OuterBleedPlan,
  type Planned,
} from './sizePlan';

const f32 = Math.fround;
const maxSide = 4294967295;
const maxDpi = 300;
const innerDpi = 300;
export const millimetresPerInch = 25.4;

export type LengthUnit = 'in' | 'mm';
export type Fit = 'keep' | 'crop' | 'extend';
export type PlanRule = 'design' | 'keep' | 'crop' | 'extend' | 'rounded' | 'existing';

export interface Length {
  value: number;
  unit: LengthUnit;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface PrintPlan {
  /** Which rule made the plan. */
  rule: PlanRule;
  /** The print's resolution, whole dots per inch. */
  dpi: number;
  /** The picture's own resolution at the print made (a 32-bit float). */
  imageDpi: number;
  /** The whole file. */
  outputWidth: number;
  outputHeight: number;
  /** Where the cut goes on the canvas; the bleed is what lies around it. */
  trim: Rect;
  /** Where the (cut) picture lies on the canvas; the rest is filled. */
  picture: Rect;
  /** The source is resampled to this size first, then cut by cutX, cutY. */
  imageWidth: number;
  imageHeight: number;
  cutX: number;
  cutY: number;
  /** Crop marks drawn: asked for, and bleed on all four sides. */
  marks: boolean;
}

export interface PrintRequest {
  /** The trim size in `unit` (the inches panel). */
  width?: number;
  height?: number;
  unit?: LengthUnit;
  /** The final size in pixels (the pixels panel). */
  finalWidth?: number;
  finalHeight?: number;
  bleed: Length;
  fit?: Fit;
  /** The picture already has this much bleed a side. */
  existingBleed?: Length;
  marks?: boolean;
}

/** The bleed on each side of the trim. */
export function bleedSides(plan: PrintPlan) {
  return {
    left: plan.trim.x,
    top: plan.trim.y,
    right: plan.outputWidth - plan.trim.x - plan.trim.width,
    bottom: plan.outputHeight - plan.trim.y - plan.trim.height,
  };
}

/** A length in inches as the plans compute with it (the 32-bit float nearest). */
export function inchesOf(length: Length): number {
  return f32(length.unit === 'mm' ? length.value / millimetresPerInch : length.value);
}

/** Whole pixels nearest to a 32-bit float, halves down, saturated. */
export function nearest(x: number): number {
  return saturateU32(Math.ceil(f32(x - 0.5)));
}

function roundHalfUp(x: number): number {
  const r = Math.floor(x + 0.5);
  if (!(r > 0)) return 0;
  if (r >= maxSide) return maxSide;
  return r;
}

/** The smaller float; the other one when one is NaN (C's fmin); fmax likewise. */
function fmin(a: number, b: number): number {
  if (Number.isNaN(a)) return b;
  if (Number.isNaN(b)) return a;
  return Math.min(a, b);
}
function fmax(a: number, b: number): number {
  if (Number.isNaN(a)) return b;
  if (Number.isNaN(b)) return a;
  return Math.max(a, b);
}

const unitWord = (unit: LengthUnit) => (unit === 'mm' ? 'millimetres' : 'inches');

const existingBleedTooLarge = 'The bleed the picture already has is too large for its size: the print would be under 1 dpi.';

function bleedFailure(unit: LengthUnit, bleed: number): string | undefined {
  if (!Number.isFinite(bleed) || bleed < 0) return `The bleed must be a number of ${unitWord(unit)} of 0 or more.`;
  return undefined;
}

function sizeArgumentFailure(request: PrintRequest, pw: number, ph: number, bleed: number): string | undefined {
  const unit = request.unit ?? 'in';
  if (unit === 'in' && !request.existingBleed) return outerBleedArgumentFailure(pw, ph, bleed);
  if (!Number.isFinite(pw) || !(pw > 0)) return `The print width must be a number of ${unitWord(unit)} above 0.`;
  if (!Number.isFinite(ph) || !(ph > 0)) return `The print height must be a number of ${unitWord(unit)} above 0.`;
  return bleedFailure(request.bleed.unit, bleed);
}

function existingBleedFailure(request: PrintRequest): string | undefined {
  if (!request.existingBleed) return undefined;
  const e = inchesOf(request.existingBleed);
  if (!Number.isFinite(e) || e < 0) {
    return `The bleed the picture already has must be a number of ${unitWord(request.existingBleed.unit)} of 0 or more.`;
  }
  return undefined;
}

function framed(
  rule: PlanRule,
  dpi: number,
  imageDpi: number,
  imageWidth: number,
  imageHeight: number,
  trimSize: { width: number; height: number },
  pictureInTrim: Rect,
  cutX: number,
  cutY: number,
  bleedX: number,
  bleedY: number,
  bleedRight: number,
  bleedBottom: number,
  marks: boolean,
): Planned<PrintPlan> {
  const outputWidth = trimSize.width + bleedX + bleedRight;
  const outputHeight = trimSize.height + bleedY + bleedBottom;
  if (outputWidth > maxSide || outputHeight > maxSide) return { failure: canvasTooLarge };
  return {
    plan: {
      rule,
      dpi,
      imageDpi,
      outputWidth,
      outputHeight,
      trim: { x: bleedX, y: bleedY, width: trimSize.width, height: trimSize.height },
      picture: {
        x: bleedX + pictureInTrim.x,
        y: bleedY + pictureInTrim.y,
        width: pictureInTrim.width,
        height: pictureInTrim.height,
      },
      imageWidth,
      imageHeight,
      cutX,
      cutY,
      marks: marks && bleedX > 0 && bleedY > 0 && bleedRight > 0 && bleedBottom > 0,
    },
  };
}

function fromOuter(design: OuterBleedPlan, marks: boolean): PrintPlan {
  const trim = { x: design.bleed, y: design.bleed, width: design.imageWidth, height: design.imageHeight };
  return {
    rule: 'design',
    dpi: design.dpi,
    imageDpi: design.imageDpi,
    outputWidth: design.outputWidth,
    outputHeight: design.outputHeight,
    trim,
    picture: { ...trim },
    imageWidth: design.imageWidth,
    imageHeight: design.imageHeight,
    cutX: 0,
    cutY: 0,
    marks: marks && design.bleed > 0,
  };
}

function fromInner(design: InnerBleedPlan, marks: boolean): PrintPlan {
  const trim = { x: design.bleedX, y: design.bleedY, width: design.imageWidth, height: design.imageHeight };
  return {
    rule: 'design',
    dpi: design.dpi,
    imageDpi: design.dpi,
    outputWidth: design.outputWidth,
    outputHeight: design.outputHeight,
    trim,
    picture: { ...trim },
    imageWidth: design.imageWidth,
    imageHeight: design.imageHeight,
    cutX: 0,
    cutY: 0,
    marks: marks && design.bleedX > 0 && design.bleedY > 0,
  };
}

/** The highest whole dpi up to 300 whose trim passes `fits`; 0 when none does. */
function highestDpi(pw: number, ph: number, fits: (tw: number, th: number) => boolean): number {
  for (let d = maxDpi; d > 0; d--) {
    if (fits(nearest(f32(pw * d)), nearest(f32(ph * d)))) return d;
  }
  return 0;
}

/** The source scaled to cover tw × th, and the even cut. */
function cover(w: number, h: number, tw: number, th: number) {
  const ratio = Math.max(tw / w, th / h);
  const width = Math.max(tw, roundHalfUp(w * ratio));
  const height = Math.max(th, roundHalfUp(h * ratio));
  return { width, height, cutX: Math.floor((width - tw) / 2), cutY: Math.floor((height - th) / 2) };
}

function planExisting(w: number, h: number, pw: number, ph: number, e: number, marks: boolean): Planned<PrintPlan> {
  const across = f32(f32(w) / f32(pw + f32(2 * e)));
  const down = f32(f32(h) / f32(ph + f32(2 * e)));
  const exact = fmin(across, down);
  // A bleed so large that the picture would print at under half a dot per inch leaves no print.
  if (nearest(exact) === 0) return { failure: existingBleedTooLarge };
  const dpi = Math.max(1, nearest(exact));
  const tw = Math.min(w, nearest(f32(pw * dpi)));
  const th = Math.min(h, nearest(f32(ph * dpi)));
  const trim = { x: Math.floor((w - tw) / 2), y: Math.floor((h - th) / 2), width: tw, height: th };
  const plan: PrintPlan = {
    rule: 'existing',
    dpi,
    imageDpi: exact,
    outputWidth: w,
    outputHeight: h,
    trim,
    picture: { x: 0, y: 0, width: w, height: h },
    imageWidth: w,
    imageHeight: h,
    cutX: 0,
    cutY: 0,
    marks: false,
  };
  const sides = bleedSides(plan);
  plan.marks = marks && sides.left > 0 && sides.top > 0 && sides.right > 0 && sides.bottom > 0;
  return { plan };
}

/** What the inches panel's save writes: a trim size in inches or millimetres. */
export function planPrintSize(w: number, h: number, request: PrintRequest): Planned<PrintPlan> {
  const unit = request.unit ?? 'in';
  const marks = request.marks ?? true;
  const fit = request.fit ?? 'keep';
  const pw = inchesOf({ value: request.width ?? 0, unit });
  const ph = inchesOf({ value: request.height ?? 0, unit });
  const b = inchesOf(request.bleed);
  const argumentFailure = sizeArgumentFailure(request, pw, ph, b) ?? existingBleedFailure(request);
  if (argumentFailure !== undefined) return { failure: argumentFailure };
  if (request.existingBleed && inchesOf(request.existingBleed) > 0) {
    return planExisting(w, h, pw, ph, inchesOf(request.existingBleed), marks);
  }

  const design = planOuterBleed(w, h, pw, ph, b);
  if (design.failure !== undefined) return design;
  const designPlan = design.plan;

  // Keep proportions: the picture not enlarged and inside the size asked.
  const keepDpi = highestDpi(pw, ph, (tw, th) => tw <= w || th <= h);
  const keep = (): Planned<PrintPlan> => {
    const designRight =
      designPlan.dpi === keepDpi &&
      designPlan.imageWidth <= designPlan.boxWidth &&
      designPlan.imageHeight <= designPlan.boxHeight;
    if (designRight || keepDpi === 0) return { plan: fromOuter(designPlan, marks) };
    const image = fittedSize(w, h, nearest(f32(pw * keepDpi)), nearest(f32(ph * keepDpi)));
    const bleed = nearest(f32(b * keepDpi));
    const imageDpi = fmax(f32(f32(w) / pw), f32(f32(h) / ph));
    const whole = { x: 0, y: 0, width: image.width, height: image.height };
    return framed('keep', keepDpi, imageDpi, image.width, image.height, whole, whole, 0, 0, bleed, bleed, bleed, bleed, marks);
  };

  if (fit === 'crop') {
    const d = highestDpi(pw, ph, (tw, th) => tw <= w && th <= h && tw > 0 && th > 0);
    if (d === 0) return keep();
    const tw = nearest(f32(pw * d));
    const th = nearest(f32(ph * d));
    const c = cover(w, h, tw, th);
    const bleed = nearest(f32(b * d));
    const imageDpi = fmin(f32(f32(w) / pw), f32(f32(h) / ph));
    const trim = { x: 0, y: 0, width: tw, height: th };
    return framed('crop', d, imageDpi, c.width, c.height, trim, trim, c.cutX, c.cutY, bleed, bleed, bleed, bleed, marks);
  }
  if (fit === 'extend') {
    if (keepDpi === 0) return keep();
    const tw = nearest(f32(pw * keepDpi));
    const th = nearest(f32(ph * keepDpi));
    if (tw === 0 || th === 0) return keep();
    const image = fittedSize(w, h, tw, th);
    const iw = Math.min(image.width, tw);
    const ih = Math.min(image.height, th);
    const bleed = nearest(f32(b * keepDpi));
    const imageDpi = fmax(f32(f32(w) / pw), f32(f32(h) / ph));
    const inside = { x: Math.floor((tw - iw) / 2), y: Math.floor((th - ih) / 2), width: iw, height: ih };
    return framed('extend', keepDpi, imageDpi, iw, ih, { width: tw, height: th }, inside, 0, 0, bleed, bleed, bleed, bleed, marks);
  }
  return keep();
}

/** What the pixels panel's save writes: a final size in pixels at 300 dpi. */
export function planPrintPixels(w: number, h: number, request: PrintRequest): Planned<PrintPlan> {
  const marks = request.marks ?? true;
  const fit = request.fit ?? 'keep';
  const b = inchesOf(request.bleed);
  const fw = request.finalWidth ?? 0;
  const fh = request.finalHeight ?? 0;
  // A negative bleed would be taken as none; it is refused as the sizes' is.
  const negative = bleedFailure(request.bleed.unit, b);
  if (negative !== undefined) return { failure: negative };
  const existingFailure = existingBleedFailure(request);
  if (existingFailure !== undefined) return { failure: existingFailure };
  if (request.existingBleed && inchesOf(request.existingBleed) > 0) {
    if (fw === 0 || fh === 0 || w === 0 || h === 0) return { failure: noBleedFound };
    const c = cover(w, h, fw, fh);
    const e = Math.min(nearest(f32(inchesOf(request.existingBleed) * innerDpi)), Math.floor((fw - 1) / 2), Math.floor((fh - 1) / 2));
    return {
      plan: {
        rule: 'existing',
        dpi: innerDpi,
        imageDpi: innerDpi,
        outputWidth: fw,
        outputHeight: fh,
        trim: { x: e, y: e, width: fw - 2 * e, height: fh - 2 * e },
        picture: { x: 0, y: 0, width: fw, height: fh },
        imageWidth: c.width,
        imageHeight: c.height,
        cutX: c.cutX,
        cutY: c.cutY,
        marks: marks && e > 0,
      },
    };
  }

  const design = planInnerBleed(w, h, fw, fh, b);
  const requested = saturateU32(Math.ceil(f32(b * innerDpi)));
  if (design.plan !== undefined && (fit === 'keep' || design.plan.bleedY + 1 >= requested)) {
    return { plan: fromInner(design.plan, marks) };
  }
  if (design.failure !== undefined && design.failure !== noBleedFound) return design;
  if (w === 0 || h === 0 || requested * 2 >= fw) return { failure: noBleedFound };
  const n = fw - 2 * requested;

  if (fit === 'keep') {
    const o = nearest(f32(f32(f32(n) * f32(h)) / f32(w)));
    if (o === 0) return { failure: noBleedFound };
    const rest = fh > o ? fh - o : 0;
    const whole = { x: 0, y: 0, width: n, height: o };
    return framed('rounded', innerDpi, innerDpi, n, o, whole, whole, 0, 0, requested, Math.floor(rest / 2), requested, rest - Math.floor(rest / 2), marks);
  }
  if (requested * 2 >= fh) return { failure: noBleedFound };
  const tw = n;
  const th = fh - 2 * requested;
  if (fit === 'crop') {
    const c = cover(w, h, tw, th);
    const trim = { x: 0, y: 0, width: tw, height: th };
    return framed('crop', innerDpi, innerDpi, c.width, c.height, trim, trim, c.cutX, c.cutY, requested, requested, requested, requested, marks);
  }
  const image = fittedSize(w, h, tw, th);
  const iw = Math.min(image.width, tw);
  const ih = Math.min(image.height, th);
  const inside = { x: Math.floor((tw - iw) / 2), y: Math.floor((th - ih) / 2), width: iw, height: ih };
  return framed('extend', innerDpi, innerDpi, iw, ih, { width: tw, height: th }, inside, 0, 0, requested, requested, requested, requested, marks);
}
