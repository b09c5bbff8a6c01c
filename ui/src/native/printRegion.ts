// The print's own pixels in a rectangle: the preview command of the panel,
// with its arguments, asked for a region at the print's resolution instead of
// the screen-sized whole.

import { invoke } from './transport';

/** A rectangle of the print, in print pixels. */
export interface PrintRegion {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The longest side the native side answers a region for. */
export const printRegionSideLimit = 4096;

/**
 * The region's pixels as the preview command answers them (three bytes a
 * pixel, or with proof colours three bytes and then one byte of marks); the
 * print's own preview arguments `args` without its preview size.
 */
export function loadPrintRegion(command: string, args: Record<string, unknown>, region: PrintRegion): Promise<ArrayBuffer> {
  const choices = { ...args };
  delete choices.previewWidth;
  delete choices.previewHeight;
  return invoke<ArrayBuffer>(command, {
    ...choices,
    regionX: region.x,
    regionY: region.y,
    regionWidth: region.width,
    regionHeight: region.height,
  });
}
