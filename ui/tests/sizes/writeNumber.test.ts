import { describe, expect, test } from 'vitest';
import { writeFixed, writeNumber } from '../../src/sizes';

describe('writeNumber: shortest text that reads back, never an exponent', () => {
  test.each([
    [6 + 2 * 0.25, '6.5'],
    [6, '6'],
    [0, '0'],
    [-0, '0'],
    [-12.5, '-12.5'],
    [0.1 + 0.2, '0.30000000000000004'],
    [1e-7, '0.0000001'],
    [-2.5e-7, '-0.00000025'],
    [1.5e21, '1500000000000000000000'],
    [2 ** 70, '1180591620717411300000'],
    [123456789.125, '123456789.125'],
    [NaN, 'NaN'],
    [Infinity, 'Infinity'],
  ])('%s → %s', (value, text) => {
    expect(writeNumber(value)).toBe(text);
    if (Number.isFinite(value)) expect(Number(text)).toBe(value === 0 ? 0 : value);
  });
});

describe('writeFixed: exact decimals, halves away from zero', () => {
  test.each([
    [2993 / 16, 3, '187.063'], // exactly 187.0625
    [-2993 / 16, 3, '-187.063'],
    [3000 / 18, 3, '166.667'],
    [300, 3, '300.000'],
    [0.125, 2, '0.13'],
    [2.5, 0, '3'],
    [-2.5, 0, '-3'],
    [1.005, 2, '1.00'], // the double is just below the half
    [-0.0001, 3, '0.000'],
    [-(2 ** 70), 3, '-1180591620717411303424.000'], // too large for toFixed: the exact whole number
    [NaN, 3, 'NaN'],
  ])('%s to %s decimals → %s', (value, decimals, text) => {
    expect(writeFixed(value, decimals)).toBe(text);
  });
});
