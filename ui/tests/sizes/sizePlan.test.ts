import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, test } from 'vitest';
import { planInnerBleed, planOuterBleed } from '../../src/sizes';

// The engine's own answers, written by tests/fixtures/make_size_plans.cpp.
interface OuterRow {
  source: [number, number];
  print: [number, number];
  bleed: number;
  failure?: string;
  image_dpi?: number;
  dpi?: number;
  resized?: boolean;
  box?: [number, number];
  image?: [number, number];
  bleed_px?: number;
  output?: [number, number];
}

interface InnerRow {
  source: [number, number];
  final: [number, number];
  bleed: number;
  failure?: string;
  requested_bleed?: number;
  image?: [number, number];
  bleed_px?: [number, number];
  output?: [number, number];
  dpi?: number;
}

const table = JSON.parse(readFileSync(resolve(process.cwd(), '../tests/fixtures/size_plans.json'), 'utf8')) as {
  outer: OuterRow[];
  inner: InnerRow[];
};

describe('the engine’s table of size plans', () => {
  test('holds plans and refusals of both modes', () => {
    for (const rows of [table.outer, table.inner] as { failure?: string }[][]) {
      expect(rows.some((row) => row.failure === undefined)).toBe(true);
      expect(rows.some((row) => row.failure !== undefined)).toBe(true);
    }
  });

  test('outer bleed: every row planned as the engine plans it', () => {
    for (const row of table.outer) {
      const planned = planOuterBleed(row.source[0], row.source[1], row.print[0], row.print[1], row.bleed);
      const got = planned.failure !== undefined
        ? { failure: planned.failure }
        : {
            image_dpi: planned.plan.imageDpi,
            dpi: planned.plan.dpi,
            resized: planned.plan.resized,
            box: [planned.plan.boxWidth, planned.plan.boxHeight],
            image: [planned.plan.imageWidth, planned.plan.imageHeight],
            bleed_px: planned.plan.bleed,
            output: [planned.plan.outputWidth, planned.plan.outputHeight],
          };
      expect({ ...row, ...got }, JSON.stringify(row)).toEqual(row);
    }
  });

  test('inner bleed: every row planned as the engine plans it', () => {
    for (const row of table.inner) {
      const planned = planInnerBleed(row.source[0], row.source[1], row.final[0], row.final[1], row.bleed);
      const got = planned.failure !== undefined
        ? { failure: planned.failure }
        : {
            requested_bleed: planned.plan.requestedBleed,
            image: [planned.plan.imageWidth, planned.plan.imageHeight],
            bleed_px: [planned.plan.bleedX, planned.plan.bleedY],
            output: [planned.plan.outputWidth, planned.plan.outputHeight],
            dpi: planned.plan.dpi,
          };
      expect({ ...row, ...got }, JSON.stringify(row)).toEqual(row);
    }
  });
});
