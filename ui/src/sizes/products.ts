// Sizes print shops sell, portrait, each in its own unit: the same table as
// the engine's (orlavo-batch --size takes the names).

import { inchesOf, nearest, type LengthUnit } from './printPlan';

export interface Product {
  /** What orlavo-batch --size and the commands take. */
  name: string;
  /** What a list shows. */
  label: string;
  width: number;
  height: number;
  unit: LengthUnit;
}

export const products: readonly Product[] = [
  { name: '4x6', label: '4 × 6 in', width: 4, height: 6, unit: 'in' },
  { name: '5x7', label: '5 × 7 in', width: 5, height: 7, unit: 'in' },
  { name: '8x10', label: '8 × 10 in', width: 8, height: 10, unit: 'in' },
  { name: '8.5x11', label: '8.5 × 11 in', width: 8.5, height: 11, unit: 'in' },
  { name: '11x14', label: '11 × 14 in', width: 11, height: 14, unit: 'in' },
  { name: '12x18', label: '12 × 18 in', width: 12, height: 18, unit: 'in' },
  { name: '16x20', label: '16 × 20 in', width: 16, height: 20, unit: 'in' },
  { name: '18x24', label: '18 × 24 in', width: 18, height: 24, unit: 'in' },
  { name: '24x36', label: '24 × 36 in', width: 24, height: 36, unit: 'in' },
  { name: 'a6', label: 'A6 (105 × 148 mm)', width: 105, height: 148, unit: 'mm' },
  { name: 'a5', label: 'A5 (148 × 210 mm)', width: 148, height: 210, unit: 'mm' },
  { name: 'a4', label: 'A4 (210 × 297 mm)', width: 210, height: 297, unit: 'mm' },
  { name: 'a3', label: 'A3 (297 × 420 mm)', width: 297, height: 420, unit: 'mm' },
  { name: 'a2', label: 'A2 (420 × 594 mm)', width: 420, height: 594, unit: 'mm' },
  { name: 'letter', label: 'US Letter (8.5 × 11 in)', width: 8.5, height: 11, unit: 'in' },
  { name: 'legal', label: 'US Legal (8.5 × 14 in)', width: 8.5, height: 14, unit: 'in' },
  { name: 'business-card-us', label: 'Business card (2 × 3.5 in)', width: 2, height: 3.5, unit: 'in' },
  { name: 'business-card-eu', label: 'Business card (55 × 85 mm)', width: 55, height: 85, unit: 'mm' },
  { name: 'card', label: 'Card (2.5 × 3.5 in)', width: 2.5, height: 3.5, unit: 'in' },
  { name: 'card-mm', label: 'Card (63 × 88 mm)', width: 63, height: 88, unit: 'mm' },
  { name: 'postcard', label: 'Postcard (4 × 6 in)', width: 4, height: 6, unit: 'in' },
  { name: 'postcard-a6', label: 'Postcard A6 (105 × 148 mm)', width: 105, height: 148, unit: 'mm' },
];

export function findProduct(name: string): Product | undefined {
  return products.find((product) => product.name === name);
}

/**
 * width × height turned to the picture's orientation: the longer side across
 * for a landscape picture, down for a portrait one, as given for a square one.
 */
export function orientedSize(width: number, height: number, sourceWidth: number, sourceHeight: number): [number, number] {
  const shorter = Math.min(width, height);
  const longer = Math.max(width, height);
  if (sourceWidth > sourceHeight) return [longer, shorter];
  if (sourceHeight > sourceWidth) return [shorter, longer];
  return [width, height];
}

/** A product's size in whole pixels at 300 dpi, turned to the picture. */
export function productPixels(product: Product, sourceWidth: number, sourceHeight: number): [number, number] {
  const [width, height] = orientedSize(product.width, product.height, sourceWidth, sourceHeight);
  return [
    nearest(Math.fround(inchesOf({ value: width, unit: product.unit }) * 300)),
    nearest(Math.fround(inchesOf({ value: height, unit: product.unit }) * 300)),
  ];
}
