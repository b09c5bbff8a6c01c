// The engine's size arithmetic, step for step: what the two saving commands
// will write, worked out from the source's size and the request alone. The
// engine computes in 32-bit floats; Math.fround rounds every step as it does.
// tests/fixtures/size_plans.json holds the engine's own answers, and the page's
// tests check these functions against it.

const f32 = Math.fround;

/** The largest side of an image: 2^32 − 1. */
const maxSide = 4294967295;
const maxDpi = 300;
const innerDpi = 300;
const candidateCount = 20;
/** 2^32 − 21: leaves room for every candidate bleed. */
const largestRequestedBleed = 4294967275;

export const noBleedFound = 'Could not calculate appropriate image bleed!';
export const canvasTooLarge =
  "Could not copy source image into destination: The Image's dimensions are either too small or too large";

/** A plan, or the failure the command answers with instead of a file. */
export type Planned<Plan> = { plan: Plan; failure?: undefined } | { plan?: undefined; failure: string };

export interface OuterBleedPlan {
  /** The source's own resolution at the print size (a 32-bit float). */
  imageDpi: number;
  /** The resolution used: the smaller of imageDpi and 300, rounded down. */
  dpi: number;
  /** The source is resampled to fit the box. */
  resized: boolean;
  /** The print size at the resolution used. */
  boxWidth: number;
  boxHeight: number;
  /** The picture inside the bleed. */
  imageWidth: number;
  imageHeight: number;
  /** Bleed in pixels on every side. */
  bleed: number;
  /** The whole file. */
  outputWidth: number;
  outputHeight: number;
}

export interface InnerBleedPlan {
  /** The picture inside the bleed. */
  imageWidth: number;
  imageHeight: number;
  /** Columns left and again right of the picture; rows above and again below. */
  bleedX: number;
  bleedY: number;
  /** The bleed asked for in pixels at 300 dpi, where the search starts. */
  requestedBleed: number;
  /** The whole file. */
  outputWidth: number;
  outputHeight: number;
  dpi: number;
}

/** A float to an unsigned 32-bit integer: NaN and negatives give 0, too large gives 2^32 − 1. */
export function saturateU32(value: number): number {
  if (!(value > 0)) return 0;
  if (value >= 4294967296) return maxSide;
  return Math.trunc(value);
}

/** A float to a signed 32-bit integer: NaN gives 0, beyond the range its nearest end. */
export function saturateI32(value: number): number {
  if (Number.isNaN(value)) return 0;
  if (value >= 2147483648) return 2147483647;
  if (value <= -2147483648) return -2147483648;
  return Math.trunc(value);
}

/** The smaller number; the other one when one is NaN (C's fmin). */
function fmin(a: number, b: number): number {
  if (Number.isNaN(a)) return b;
  if (Number.isNaN(b)) return a;
  return Math.min(a, b);
}

/** Rounded half away from zero, at least 1; NaN counts as 0. */
function wholeSide(value: number): number {
  const rounded = Math.sign(value) * Math.round(Math.abs(value));
  return Number.isNaN(rounded) ? 1 : Math.max(rounded, 1);
}

function toSide(value: number): number {
  return value >= maxSide ? maxSide : Math.trunc(value);
}

/**
 * The size a width × height image is resampled to when it must fit the box:
 * scaled by the smaller box ratio (in double precision), each side rounded
 * half away from zero and at least 1.
 */
export function fittedSize(width: number, height: number, boxWidth: number, boxHeight: number) {
  const across = boxWidth / width;
  const down = boxHeight / height;
  const ratio = Number.isNaN(across) || down < across ? down : across;
  let newWidth = wholeSide(width * ratio);
  let newHeight = wholeSide(height * ratio);
  if (newWidth > maxSide) {
    newWidth = maxSide;
    newHeight = wholeSide(height * (maxSide / width));
  } else if (newHeight > maxSide) {
    newHeight = maxSide;
    newWidth = wholeSide(width * (maxSide / height));
  }
  return { width: toSide(newWidth), height: toSide(newHeight) };
}

/** The whole file around a picture, or the composition's failure beyond 2^32 − 1 pixels. */
function canvasSize(width: number, height: number, bleedX: number, bleedY: number): Planned<[number, number]> {
  const outputWidth = width + 2 * bleedX;
  const outputHeight = height + 2 * bleedY;
  if (outputWidth > maxSide || outputHeight > maxSide) return { failure: canvasTooLarge };
  return { plan: [outputWidth, outputHeight] };
}

/** The refusal of print sizes that are not numbers above 0 and of a bleed below 0, each taken as a float. */
export function outerBleedArgumentFailure(printWidth: number, printHeight: number, bleed: number): string | undefined {
  if (!Number.isFinite(printWidth) || !(printWidth > 0)) return 'The print width must be a number of inches above 0.';
  if (!Number.isFinite(printHeight) || !(printHeight > 0)) return 'The print height must be a number of inches above 0.';
  if (!Number.isFinite(bleed) || bleed < 0) return 'The bleed must be a number of inches of 0 or more.';
  return undefined;
}

/**
 * What download_image_with_bleed writes for a source of the given size: the
 * print size and the bleed in inches as the page sends them (the command
 * takes each as the nearest 32-bit float).
 */
export function planOuterBleed(
  sourceWidth: number,
  sourceHeight: number,
  printWidthInches: number,
  printHeightInches: number,
  bleedInches: number,
): Planned<OuterBleedPlan> {
  const printWidth = f32(printWidthInches);
  const printHeight = f32(printHeightInches);
  const bleedF = f32(bleedInches);
  const failure = outerBleedArgumentFailure(printWidth, printHeight, bleedF);
  if (failure !== undefined) return { failure };

  const imageDpi = fmin(f32(f32(sourceWidth) / printWidth), f32(f32(sourceHeight) / printHeight));
  const usedDpi = Math.floor(fmin(imageDpi, maxDpi));
  const boxWidth = saturateU32(f32(printWidth * usedDpi));
  const boxHeight = saturateU32(f32(printHeight * usedDpi));
  // A whole-number resolution of at most 300 keeps the source as it is, even
  // where it is larger than the box along its looser side.
  const resized = imageDpi !== usedDpi;
  let imageWidth = sourceWidth;
  let imageHeight = sourceHeight;
  if (resized && (boxWidth !== sourceWidth || boxHeight !== sourceHeight)) {
    ({ width: imageWidth, height: imageHeight } = fittedSize(sourceWidth, sourceHeight, boxWidth, boxHeight));
  }
  const bleed = saturateI32(Math.floor(f32(usedDpi * bleedF))) >>> 0;
  const output = canvasSize(imageWidth, imageHeight, bleed, bleed);
  if (output.failure !== undefined) return { failure: output.failure };
  const [outputWidth, outputHeight] = output.plan;
  return {
    plan: {
      imageDpi,
      dpi: saturateU32(usedDpi),
      resized,
      boxWidth,
      boxHeight,
      imageWidth,
      imageHeight,
      bleed,
      outputWidth,
      outputHeight,
    },
  };
}

/**
 * What download_image_with_inner_bleed_added writes for a source of the given
 * size: the final size in whole pixels, the bleed in inches as the page sends
 * it. The bleed asked for is where the search for a horizontal bleed starts;
 * the first of 20 candidates that gives whole pixel numbers in the source's
 * proportions wins, and the vertical bleed makes up the height.
 */
export function planInnerBleed(
  sourceWidth: number,
  sourceHeight: number,
  finalWidth: number,
  finalHeight: number,
  bleedInches: number,
): Planned<InnerBleedPlan> {
  const requestedBleed = saturateU32(Math.ceil(f32(f32(bleedInches) * innerDpi)));
  if (requestedBleed > largestRequestedBleed) return { failure: noBleedFound };
  for (let i = 0; i < candidateCount; i++) {
    const bleedX = requestedBleed + i;
    const imageWidth = saturateU32(f32(f32(finalWidth) - f32(2 * f32(bleedX))));
    const imageHeight = f32(f32(f32(imageWidth) * f32(sourceHeight)) / f32(sourceWidth));
    const bleedY = f32(f32(f32(finalHeight) - imageHeight) * 0.5);
    if (imageHeight === Math.floor(imageHeight) && bleedY === Math.floor(bleedY) && imageWidth >= 1 && bleedY >= 0) {
      const height = saturateU32(imageHeight);
      const vertical = saturateU32(bleedY);
      const output = canvasSize(imageWidth, height, bleedX, vertical);
      if (output.failure !== undefined) return { failure: output.failure };
      const [outputWidth, outputHeight] = output.plan;
      return {
        plan: {
          imageWidth,
          imageHeight: height,
          bleedX,
          bleedY: vertical,
          requestedBleed,
          outputWidth,
          outputHeight,
          dpi: innerDpi,
        },
      };
    }
  }
  return { failure: noBleedFound };
}
