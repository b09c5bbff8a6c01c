// How the page writes the numbers it computes.

/**
 * The shortest decimal text that reads back as the same double, never in
 * exponent form; whole numbers have no decimal point (6.5, 3, 0.0000001).
 */
export function writeNumber(value: number): string {
  if (!Number.isFinite(value)) return String(value);
  if (value === 0) return '0';
  // toExponential() without an argument gives the shortest round-trip digits.
  const [mantissa, exponentText] = value.toExponential().split('e');
  const negative = mantissa.startsWith('-');
  const digits = mantissa.replace('-', '').replace('.', '');
  const pointAt = Number(exponentText) + 1; // digits before the decimal point
  let text: string;
  if (pointAt <= 0) {
    text = '0.' + '0'.repeat(-pointAt) + digits;
  } else if (pointAt >= digits.length) {
    text = digits + '0'.repeat(pointAt - digits.length);
  } else {
    text = digits.slice(0, pointAt) + '.' + digits.slice(pointAt);
  }
  return negative ? '-' + text : text;
}

/**
 * `value` with exactly `decimals` decimals; a value exactly halfway between two
 * results goes away from zero. Never in exponent form, and never "-0.00".
 */
export function writeFixed(value: number, decimals: number): string {
  if (!Number.isFinite(value)) return String(value);
  let text: string;
  if (Math.abs(value) >= 1e21) {
    // Doubles this large are whole numbers; toFixed would switch to exponent form.
    const whole = BigInt(value).toString();
    text = decimals > 0 ? whole + '.' + '0'.repeat(decimals) : whole;
  } else {
    // toFixed rounds the exact binary value, ties away from zero.
    text = value.toFixed(decimals);
  }
  return /^-[0.]*$/.test(text) ? text.slice(1) : text;
}
