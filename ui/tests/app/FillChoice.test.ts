// @vitest-environment happy-dom
import { flushPromises, type DOMWrapper } from '@vue/test-utils';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { fillArgument, useFillChoice } from '../../src/composables/useFillChoice';
import { mountApp, previewBytes, type MountedPage } from './mountApp';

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
  for (const panel of ['outer', 'inner'] as const) {
    useFillChoice(panel).mode.value = 'stretch';
    useFillChoice(panel).colour.value = '#ffffff';
  }
  vi.restoreAllMocks();
});

async function loadedPage(): Promise<MountedPage> {
  page = await mountApp({
    get_image_dimensions: () => details,
    load_image_preview_bytes: () => previewBytes(details.width, details.height),
    download_image_with_bleed: () => ({ message: 'Image saved.', file_path: '/out/a.png' }),
    download_image_with_inner_bleed_added: () => ({ message: 'Image saved.', file_path: '/out/b.png' }),
  });
  await page.emit('drag-drop', { paths: [photo], position: { x: 10, y: 10 } });
  await flushPromises();
  return page;
}

async function choose(select: Omit<DOMWrapper<Element>, 'exists'>, label: string) {
  const index = select.findAll('option').findIndex((o) => o.text() === label);
  if (index < 0) throw new Error(`no option ${label}`);
  (select.element as HTMLSelectElement).selectedIndex = index;
  await select.trigger('change');
}

const argsOf = (target: MountedPage, name: string) => target.calls.filter((c) => c.name === name).at(-1)?.args;

describe('fill argument', () => {
  test.each([
    ['stretch', '#123456', undefined],
    ['mirror', '#123456', 'mirror'],
    ['edge', '#123456', 'edge'],
    ['content', '#123456', 'content'],
    ['colour', '#A0b1C2', '#a0b1c2'],
    ['colour', 'red', '#ffffff'],
  ] as const)('%s with %s', (mode, colour, expected) => {
    expect(fillArgument(mode, colour)).toBe(expected);
  });
});

describe('the FILL list', () => {
  test('Stretch by default: the saves carry no fill, as before', async () => {
    const target = await loadedPage();
    expect((target.wrapper.get('#fill').element as HTMLSelectElement).value).toBe('stretch');
    expect(target.wrapper.get('#fill').findAll('option').map((o) => o.text())).toEqual([
      'Stretch',
      'Mirror',
      'Edge colour',
      'Colour',
      'Content-aware',
    ]);
    await choose(target.wrapper.get('#outerBleedSection #finishedSize'), '6x4"');
    await target.wrapper.get('#outerBleedSection .panel-foot > .full-button').trigger('click');
    await flushPromises();
    expect(argsOf(target, 'download_image_with_bleed')).not.toHaveProperty('fill');
  });

  test('each panel keeps its own fill and sends it with its own save; Colour shows a picker', async () => {
    const target = await loadedPage();
    expect(target.wrapper.find('#fillColour').exists()).toBe(false);
    await choose(target.wrapper.get('#fill'), 'Colour');
    const picker = target.wrapper.get('#fillColour');
    await picker.setValue('#336699');
    // The pixels panel keeps the stretch, and shows no picker.
    expect((target.wrapper.get('#fillPx').element as HTMLSelectElement).value).toBe('stretch');
    expect(target.wrapper.find('#fillPxColour').exists()).toBe(false);
    await choose(target.wrapper.get('#outerBleedSection #finishedSize'), '6x4"');
    await target.wrapper.get('#outerBleedSection .panel-foot > .full-button').trigger('click');
    await flushPromises();
    expect(argsOf(target, 'download_image_with_bleed')).toMatchObject({ fill: '#336699' });

    await choose(target.wrapper.get('#fillPx'), 'Content-aware');
    // The inches panel's colour stays.
    expect((target.wrapper.get('#fillColour').element as HTMLInputElement).value).toBe('#336699');
    await choose(target.wrapper.get('#innerBleedSection #finishedSizePx'), target.wrapper
      .get('#innerBleedSection #finishedSizePx')
      .findAll('option')[1]
      .text());
    await target.wrapper.get('#innerBleedSection .panel-foot > .full-button').trigger('click');
    await flushPromises();
    expect(argsOf(target, 'download_image_with_inner_bleed_added')).toMatchObject({ fill: 'content' });
  });
});
