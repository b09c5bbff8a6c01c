// @vitest-environment happy-dom
import { flushPromises, type DOMWrapper } from '@vue/test-utils';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { deckCountText, sheetCountText } from '../../src/sizes';
import { mountApp, previewBytes, type CommandHandler, type MountedPage } from './mountApp';

vi.mock('../../src/native/transport', () => ({
  invokeBase: 'orlavo://localhost/__invoke/',
  invoke: vi.fn(),
  releaseBytes: vi.fn(),
}));

const photo = '/home/me/Pictures/beach 3x2.jpg';
const details = { original_width: 3000, original_height: 2000, width: 30, height: 20 };
let page: MountedPage | undefined;

afterEach(() => {
  page?.wrapper.unmount();
  page = undefined;
  vi.restoreAllMocks();
});

// Three by three poker cards on A4 at 300 dpi, as the engine plans them.
const rect = (x: number, y: number, width: number, height: number) => ({ x, y, width, height });
const pokerPlan = {
  dpi: 300,
  width: 2480,
  height: 3508,
  columns: 3,
  rows: 3,
  per_sheet: 9,
  turned: false,
  slots: [0, 1, 2].flatMap((row) =>
    [0, 1, 2].map((column) => ({
      trim: rect(125 + column * 744, 155 + row * 1039, 744, 1039),
      print: rect(89 + column * 744, 119 + row * 1039, 816, 1111),
      shown: rect(125 + column * 744 - (column === 0 ? 36 : 0), 155 + row * 1039 - (row === 0 ? 36 : 0), 744, 1039),
    })),
  ),
  cut_marks: [rect(124, 0, 2, 107)],
  cutter_marks: [],
};

const settle = () => new Promise((resolve) => setTimeout(resolve, 150));
const argsOf = (target: MountedPage, name: string) =>
  target.calls.filter((c) => c.name === name).at(-1)?.args as Record<string, unknown> | undefined;

async function loadedPage(commands: Record<string, CommandHandler> = {}): Promise<MountedPage> {
  page = await mountApp({
    get_image_dimensions: () => details,
    load_image_preview_bytes: () => previewBytes(details.width, details.height),
    load_image_with_bleed_bytes: (args) => new ArrayBuffer((args.previewWidth as number) * (args.previewHeight as number) * 3),
    load_sheet_plan: () => pokerPlan,
    download_image_with_bleed: () => ({ message: 'Image saved.', file_path: '/out/a.pdf' }),
    download_image_with_inner_bleed_added: () => ({ message: 'Image saved.', file_path: '/out/b.pdf' }),
    ...commands,
  });
  await page.emit('drag-drop', { paths: [photo], position: { x: 10, y: 10 } });
  await flushPromises();
  return page;
}

async function choose(select: Omit<DOMWrapper<Element>, 'exists'>, label: string) {
  const index = select.findAll('option').findIndex((o) => o.text() === label);
  if (index < 0) throw new Error(`no option ${label} among ${select.findAll('option').map((o) => o.text())}`);
  (select.element as HTMLSelectElement).selectedIndex = index;
  await select.trigger('change');
}

async function save(target: MountedPage, panel: 'outer' | 'inner') {
  await target.wrapper.get(`#${panel}BleedSection .panel-foot > .full-button`).trigger('click');
  await flushPromises();
}

describe('the count of a sheet', () => {
  test.each([
    [{ per_sheet: 9, columns: 3, rows: 3, turned: false }, 'a4', '9 per A4 sheet (3 × 3)'],
    [{ per_sheet: 8, columns: 2, rows: 4, turned: true }, 'letter', '8 per Letter sheet (2 × 4, turned)'],
    [{ per_sheet: 1, columns: 1, rows: 1, turned: false }, '13x19', '1 per 13 × 19 in sheet (1 × 1)'],
  ] as const)('%o on %s', (plan, sheet, text) => {
    expect(sheetCountText(plan, sheet)).toBe(text);
  });
});

describe('the SHEET list', () => {
  test('the plan is asked with the arguments the save sends; its count shows and the preview draws it', async () => {
    const target = await loadedPage();
    const sheetList = target.wrapper.get('#outerBleedSection #sheet');
    expect(sheetList.findAll('option').map((o) => o.text())).toEqual([
      'None (one print)', 'A4', 'A3', 'Letter', 'Legal', 'Tabloid', 'SRA3', '12 × 18 in', '13 × 19 in',
    ]);
    await choose(target.wrapper.get('#outerBleedSection #finishedSize'), '6x4"');
    await settle();
    // No sheet: no plan asked, the single print previewed.
    expect(target.callNames()).not.toContain('load_sheet_plan');
    expect(target.wrapper.find('.sheet-preview').exists()).toBe(false);

    await choose(sheetList, 'A4');
    await settle();
    await flushPromises();
    expect(target.wrapper.get('#sheetCount').text()).toBe('9 per A4 sheet (3 × 3)');
    await save(target, 'outer');
    const { printMode, ...planned } = argsOf(target, 'load_sheet_plan')!;
    expect(printMode).toBe('size');
    expect(planned).toEqual(argsOf(target, 'download_image_with_bleed'));
    expect(planned).toMatchObject({ sourcePath: photo, printWidthInches: 6, printHeightInches: 4, sheet: 'a4', cut: 'single' });
    expect(planned).not.toHaveProperty('cutter');

    // The sheet in the print's place, a trim line for every slot; the print asked without marks of its own.
    const preview = target.wrapper.get('.sheet-preview');
    expect(preview.get('.print-lines').attributes('viewBox')).toBe('0 0 2480 3508');
    const trims = preview.findAll('.print-lines .trim-line');
    expect(trims).toHaveLength(9);
    expect(trims.map((t) => [t.attributes('x'), t.attributes('y')]).slice(0, 2)).toEqual([['125', '155'], ['869', '155']]);
    expect(preview.get('.print-legend').text()).toContain('Sheet: A4, 9 prints (3 × 3), 8.27 × 11.69 in at 300 dpi');
    expect(argsOf(target, 'load_image_with_bleed_bytes')).toMatchObject({ cropMarks: false });

    await choose(target.wrapper.get('#sheetCut'), 'Double cut');
    await choose(target.wrapper.get('#sheetCutter'), '4 marks');
    await settle();
    expect(argsOf(target, 'load_sheet_plan')).toMatchObject({ cut: 'double', cutter: '4-mark' });
    await save(target, 'outer');
    expect(argsOf(target, 'download_image_with_bleed')).toMatchObject({ sheet: 'a4', cut: 'double', cutter: '4-mark' });

    // None again: the one print, saved and previewed as before.
    await choose(sheetList, 'None (one print)');
    await settle();
    expect(target.wrapper.find('#sheetCut').exists()).toBe(false);
    expect(target.wrapper.find('.sheet-preview').exists()).toBe(false);
    await save(target, 'outer');
    const single = argsOf(target, 'download_image_with_bleed')!;
    for (const key of ['sheet', 'cut', 'cutter']) expect(single).not.toHaveProperty(key);
  });

  test('a refusal of the plan is said where the count goes; the pixels panel asks by its own arguments', async () => {
    const target = await loadedPage({
      load_sheet_plan: () => {
        throw { kind: 'general', message: 'The print does not fit on the sheet' };
      },
    });
    await choose(target.wrapper.get('#innerBleedSection #sheetPx'), 'Letter');
    await settle();
    await flushPromises();
    expect(target.wrapper.get('#sheetPxCount').text()).toBe('The print does not fit on the sheet');
    const { printMode, ...planned } = argsOf(target, 'load_sheet_plan')!;
    expect(printMode).toBe('pixels');
    expect(planned).toMatchObject({ sourcePath: photo, sheet: 'letter' });
    expect(planned).toHaveProperty('finalWidthPx');
    // The inches panel keeps its own: no sheet.
    expect((target.wrapper.get('#outerBleedSection #sheet').element as HTMLSelectElement).value).toBe('none');
    await save(target, 'inner');
    expect(argsOf(target, 'download_image_with_inner_bleed_added')).toMatchObject({ sheet: 'letter', cut: 'single' });
  });

  test('a back picture is chosen in the open dialog and goes with its flip; No back takes it away', async () => {
    const target = await loadedPage({ select_file: () => '/home/me/card back.png' });
    await choose(target.wrapper.get('#outerBleedSection #finishedSize'), '6x4"');
    await choose(target.wrapper.get('#sheet'), 'A3');
    expect(target.wrapper.find('#sheetFlip').exists()).toBe(false);
    await target.wrapper.get('#sheetBack button').trigger('click');
    await flushPromises();
    expect(target.wrapper.get('#sheetBack').text()).toContain('card back.png');
    await choose(target.wrapper.get('#sheetFlip'), 'Short edge');
    await save(target, 'outer');
    expect(argsOf(target, 'download_image_with_bleed')).toMatchObject({ sheet: 'a3', back: '/home/me/card back.png', flip: 'short' });
    await target.wrapper.findAll('#sheetBack button').find((b) => b.text() === 'No back')!.trigger('click');
    await save(target, 'outer');
    expect(argsOf(target, 'download_image_with_bleed')).not.toHaveProperty('back');
    expect(argsOf(target, 'download_image_with_bleed')).not.toHaveProperty('flip');
  });
});

describe('a deck of pictures on sheets', () => {
  test.each([
    [12, 9, 'a4', '12 pictures on 2 A4 sheets'],
    [9, 9, 'a4', '9 pictures on 1 A4 sheet'],
    [3, 2, 'letter', '3 pictures on 2 Letter sheets'],
  ] as const)('%i pictures, %i a sheet, on %s', (pictures, perSheet, sheet, text) => {
    expect(deckCountText(pictures, perSheet, sheet)).toBe(text);
  });

  test('several files dropped join the deck only with a sheet chosen; the save sends them after the picture; Clear ends it', async () => {
    const target = await loadedPage();
    await choose(target.wrapper.get('#outerBleedSection #finishedSize'), '6x4"');
    const others = ['/home/me/Pictures/b.png', '/home/me/Pictures/c.png'];
    // No sheet: a drop of several changes nothing, the picture stays.
    await target.emit('drag-drop', { paths: others, position: { x: 10, y: 10 } });
    await flushPromises();
    await choose(target.wrapper.get('#outerBleedSection #sheet'), 'A4');
    await settle();
    await flushPromises();
    expect(target.wrapper.get('#sheetDeck').text()).toContain('This picture repeated');

    await target.emit('drag-drop', { paths: others, position: { x: 10, y: 10 } });
    await settle();
    await flushPromises();
    expect(target.wrapper.get('#sheetDeck').text()).toContain('3 pictures on 1 A4 sheet');
    await save(target, 'outer');
    expect(argsOf(target, 'download_image_with_bleed')).toMatchObject({ sourcePath: photo, pictures: [photo, ...others] });
    // More dropped are added after them.
    await target.emit('drag-drop', { paths: others, position: { x: 10, y: 10 } });
    await flushPromises();
    expect(target.wrapper.get('#sheetDeck').text()).toContain('5 pictures on 1 A4 sheet');

    await target.wrapper.get('#sheetDeck button:last-of-type').trigger('click');
    await flushPromises();
    expect(target.wrapper.get('#sheetDeck').text()).toContain('This picture repeated');
    await save(target, 'outer');
    expect(argsOf(target, 'download_image_with_bleed')).not.toHaveProperty('pictures');
  });
});
