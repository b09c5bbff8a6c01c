import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, test } from 'vitest';
import { planPrintPixels, planPrintSize, type Fit, type LengthUnit, type PrintRequest } from '../../src/sizes';

// The engine's own answers for every print-shop request: sizes in inches and
// millimetres, products, fit, pictures that already have their bleed
// (tests/fixtures/make_size_plans.cpp writes them).
type LengthRow = [number, LengthUnit];
interface PrintRow {
  mode: 'size' | 'pixels';
  source: [number, number];
  size?: [number, number];
  unit?: LengthUnit;
  final?: [number, number];
  product?: string;
  bleed: LengthRow;
  fit: Fit;
  has_bleed?: LengthRow;
  marks: boolean;
  failure?: string;
  plan?: {
    rule: string;
    dpi: number;
    image_dpi: number;
    output: [number, number];
    trim: [number, number, number, number];
    picture: [number, number, number, number];
    image: [number, number];
    cut: [number, number];
    marks: boolean;
  };
}

const fixture = process.env.ORLAVO_SIZE_PLANS ?? resolve(process.cwd(), '../tests/fixtures/size_plans.json');
const table = JSON.parse(readFileSync(fixture, 'utf8')) as { prints: PrintRow[] };

function request(row: PrintRow): PrintRequest {
  const asked: PrintRequest = {
    bleed: { value: row.bleed[0], unit: row.bleed[1] },
    fit: row.fit,
    marks: row.marks,
  };
  if (row.mode === 'size') Object.assign(asked, { width: row.size![0], height: row.size![1], unit: row.unit });
  else Object.assign(asked, { finalWidth: row.final![0], finalHeight: row.final![1] });
  if (row.has_bleed) asked.existingBleed = { value: row.has_bleed[0], unit: row.has_bleed[1] };
  return asked;
}

describe('the engine’s table of print plans', () => {
  test('holds every rule, both modes, both units and refusals', () => {
    const rules = new Set(table.prints.map((row) => row.plan?.rule ?? 'failure'));
    expect([...rules].sort()).toEqual(['crop', 'design', 'existing', 'extend', 'failure', 'keep', 'rounded']);
    expect(new Set(table.prints.map((row) => row.unit).filter(Boolean))).toEqual(new Set(['in', 'mm']));
  });

  test('every row planned as the engine plans it', () => {
    const wrong: string[] = [];
    for (const row of table.prints) {
      const planned = row.mode === 'size'
        ? planPrintSize(row.source[0], row.source[1], request(row))
        : planPrintPixels(row.source[0], row.source[1], request(row));
      const got = planned.failure !== undefined
        ? { failure: planned.failure }
        : {
            plan: {
              rule: planned.plan.rule,
              dpi: planned.plan.dpi,
              image_dpi: planned.plan.imageDpi,
              output: [planned.plan.outputWidth, planned.plan.outputHeight],
              trim: [planned.plan.trim.x, planned.plan.trim.y, planned.plan.trim.width, planned.plan.trim.height],
              picture: [planned.plan.picture.x, planned.plan.picture.y, planned.plan.picture.width, planned.plan.picture.height],
              image: [planned.plan.imageWidth, planned.plan.imageHeight],
              cut: [planned.plan.cutX, planned.plan.cutY],
              marks: planned.plan.marks,
            },
          };
      const { failure, plan, ...asked } = row;
      try {
        expect(got).toEqual(failure !== undefined ? { failure } : { plan });
      } catch {
        wrong.push(`${JSON.stringify(asked)}\n  engine ${JSON.stringify(failure ?? plan)}\n  page   ${JSON.stringify(got)}`);
      }
    }
    expect(wrong.slice(0, 10).join('\n'), `${wrong.length} of ${table.prints.length} rows differ`).toBe('');
  });
});
