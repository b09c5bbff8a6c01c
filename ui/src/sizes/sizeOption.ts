// An entry of the page's two size lists.

import type { LengthUnit } from './printPlan';

/** What a size holds: a number, or the empty text of an emptied number input. */
export type SizeValue = number | '';

export interface SizeOption {
  /** "custom", "default", or the decimal text of the entry's width. */
  id: string;
  width: SizeValue;
  height: SizeValue;
  /**
   * The unit of width and height in the inches panel: a print size carries
   * its own; without one (the custom entry) the panel's unit holds.
   */
  unit?: LengthUnit;
  /** The print size's name when the entry is one (see ./products). */
  product?: string;
}

/** The value read as a number; the empty text and anything not a number give undefined. */
export function readNumber(value: unknown): number | undefined {
  if (value === '' || value === null || value === undefined) return undefined;
  const number = Number(value);
  return Number.isNaN(number) ? undefined : number;
}
