import { writeNumber } from './writeNumber';

/** Euclid's method: gcd(p, q) is p when q is 0, else gcd(q, p mod q). */
export function greatestCommonDivisor(p: number, q: number): number {
  while (q !== 0) {
    [p, q] = [q, p % q];
  }
  return p;
}

/** The reduced ratio as "w:h" (3000 × 2000 gives "3:2"; 0 × 0 gives "NaN:NaN"). */
export function aspectRatioText(width: number, height: number): string {
  // No picture (or one without pixels) has no proportions to show.
  if (!(width > 0) || !(height > 0)) return 'Unknown';
  const divisor = greatestCommonDivisor(width, height);
  return `${writeNumber(width / divisor)}:${writeNumber(height / divisor)}`;
}
