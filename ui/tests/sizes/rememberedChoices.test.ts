import { describe, expect, test } from 'vitest';
import { readRememberedChoices } from '../../src/sizes';

// What a run of the page writes (the shape of useRememberedChoices' snapshot).
const written = {
  unit: 'mm',
  outer: {
    size: { id: 'product:a5', width: 210, height: 148, unit: 'mm', product: 'a5' },
    bleed: { in: { choice: 'custom', custom: 0.3 }, mm: { choice: '5', custom: '' } },
    fit: 'crop',
    sheet: { size: 'sra3', cut: 'double', cutter: '4-mark', flip: 'short' },
  },
  inner: {
    size: { id: 'custom', width: 2400, height: 1800 },
    bleed: { in: { choice: '', custom: '' }, mm: { choice: '3', custom: '' } },
    fit: 'extend',
  },
  fill: { mode: 'colour', colour: '#12ab9F' },
  output: { jpegQuality: 'best', marks: false, printOutput: 'pdfx1a', outputCondition: 'swop', intent: 'perceptual', proof: true },
};

describe('remembered choices', () => {
  test('what the page wrote comes back whole', () => {
    expect(readRememberedChoices(JSON.parse(JSON.stringify(written)))).toEqual(written);
  });

  test('anything but an object gives nothing to restore', () => {
    for (const value of [undefined, null, 'mm', 7, [written], true]) expect(readRememberedChoices(value)).toEqual({});
  });

  // Each case changes one value of a good file; that value alone is dropped.
  const cases: [string, (file: any) => void, (expected: any) => void][] = [
    ['an unknown unit', (f) => (f.unit = 'cm'), (e) => delete e.unit],
    ['a fit not offered', (f) => (f.outer.fit = 'stretch'), (e) => delete e.outer.fit],
    ['a bleed entry not in the list', (f) => (f.outer.bleed.mm.choice = '4'), (e) => delete e.outer.bleed.mm],
    ['an inch bleed in the mm list', (f) => (f.outer.bleed.mm.choice = '0.25'), (e) => delete e.outer.bleed.mm],
    ['a negative custom bleed', (f) => (f.outer.bleed.in.custom = -1), (e) => (e.outer.bleed.in.custom = '')],
    ['a custom bleed of a yard', (f) => (f.outer.bleed.in.custom = 36), (e) => (e.outer.bleed.in.custom = '')],
    ['a custom bleed as text', (f) => (f.outer.bleed.in.custom = '0.3'), (e) => (e.outer.bleed.in.custom = '')],
    ['an unknown print size', (f) => (f.outer.size = { ...f.outer.size, id: 'product:a0', product: 'a0' }), (e) => delete e.outer.size],
    ['a print size under another id', (f) => (f.outer.size.id = 'product:a4'), (e) => delete e.outer.size],
    ['a print size in the wrong unit', (f) => (f.outer.size.unit = 'in'), (e) => delete e.outer.size],
    ['a size side of infinity', (f) => (f.outer.size.width = 1e400), (e) => delete e.outer.size],
    ['a size side of 0', (f) => (f.outer.size.height = 0), (e) => delete e.outer.size],
    ['an id that is no entry', (f) => (f.outer.size = { id: '<img>', width: 4, height: 6 }), (e) => delete e.outer.size],
    ['pixels in fractions', (f) => (f.inner.size.width = 2400.5), (e) => delete e.inner.size],
    ['pixels beyond any picture', (f) => (f.inner.size.height = 5e6), (e) => delete e.inner.size],
    ['a unit on a pixel size', (f) => (f.inner.size.unit = 'in'), (e) => delete e.inner.size],
    ['a fill not offered', (f) => (f.fill.mode = 'blur'), (e) => delete e.fill.mode],
    ['a colour not #rrggbb', (f) => (f.fill.colour = 'red'), (e) => delete e.fill.colour],
    ['a quality not offered', (f) => (f.output.jpegQuality = 100), (e) => delete e.output.jpegQuality],
    ['marks as text', (f) => (f.output.marks = 'false'), (e) => delete e.output.marks],
    ['a print output not offered', (f) => (f.output.printOutput = 'pdfx3'), (e) => delete e.output.printOutput],
    ['a printer profile path as condition', (f) => (f.output.outputCondition = '/x/printer.icc'), (e) => delete e.output.outputCondition],
    ['an intent not offered', (f) => (f.output.intent = 'saturation'), (e) => delete e.output.intent],
    ['a sheet not offered', (f) => (f.outer.sheet.size = 'b5'), (e) => delete e.outer.sheet.size],
    ['a cut style not offered', (f) => (f.outer.sheet.cut = 'triple'), (e) => delete e.outer.sheet.cut],
    ['cutter marks not offered', (f) => (f.outer.sheet.cutter = '5-mark'), (e) => delete e.outer.sheet.cutter],
    ['a flip not offered', (f) => (f.outer.sheet.flip = true), (e) => delete e.outer.sheet.flip],
    ['a sheet that is no object', (f) => (f.outer.sheet = 'a4'), (e) => delete e.outer.sheet],
    ['proof colours as text', (f) => (f.output.proof = 'on'), (e) => delete e.output.proof],
  ];
  test.each(cases)('%s is dropped, the rest kept', (_, spoil, expect_) => {
    const file = JSON.parse(JSON.stringify(written));
    const expected = JSON.parse(JSON.stringify(written));
    spoil(file);
    expect_(expected);
    expect(readRememberedChoices(file)).toEqual(expected);
  });

  // A printer's own profile comes back only with a path the saves can take it by; else neither does.
  test.each([
    ['an absolute .icc path', '/home/me/profiles/Press 2027.icc', true],
    ['.ICM in capitals', '/p/PRESS.ICM', true],
    ['a relative path', 'profiles/press.icc', false],
    ['another extension', '/p/press.txt', false],
    ['a bare extension', '/p/.icc', false],
    ['no path at all', undefined, false],
    ['a path beyond any folder', `/${'a'.repeat(5000)}.icc`, false],
  ])('a printer\'s profile by %s', (_, path, kept) => {
    const file = { output: { outputCondition: 'printer', printerProfile: path, intent: 'relative' } };
    const expected = kept ? file.output : { intent: 'relative' };
    expect(readRememberedChoices(file).output).toEqual(expected);
  });

  test('a profile path beside a shipped condition is not kept', () => {
    const file = { output: { outputCondition: 'swop', printerProfile: '/p/press.icc' } };
    expect(readRememberedChoices(file).output).toEqual({ outputCondition: 'swop' });
  });

  test('an empty custom size (a cleared field) is kept as typed', () => {
    const file = { outer: { size: { id: 'custom', width: '', height: 7 } } };
    expect(readRememberedChoices(file)).toEqual(file);
  });
});
