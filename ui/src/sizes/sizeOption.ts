// An entry of the page's two size lists.

/** What a size holds: a number, or the empty text of an emptied number input. */
export type SizeValue = number | '';

export interface SizeOption {
  /** "custom", "default", or the decimal text of the entry's width. */
  id: string;
  width: SizeValue;
  height: SizeValue;
}

/** The value read as a number; the empty text and anything not a number give undefined. */
export function readNumber(value: unknown): number | undefined {
  if (value === '' || value === null || value === undefined) return undefined;
  const number = Number(value);
  return Number.isNaN(number) ? undefined : number;
}
