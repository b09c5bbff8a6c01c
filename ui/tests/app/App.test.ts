// @vitest-environment happy-dom
import { flushPromises, type DOMWrapper } from '@vue/test-utils';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { deferred, mountApp, previewBytes, type MountedPage } from './mountApp';

vi.mock('../../src/native/transport', () => ({
  invokeBase: 'orlavo://localhost/__invoke/',
  invoke: vi.fn(),
  releaseBytes: vi.fn(),
}));

const photo = '/home/me/Pictures/beach 3x2.jpg';
const details3x2 = { original_width: 3000, original_height: 2000, width: 30, height: 20 };
const details1x1 = { original_width: 1000, original_height: 1000, width: 10, height: 10 };

let page: MountedPage | undefined;

afterEach(() => {
  page?.wrapper.unmount();
  page = undefined;
  vi.restoreAllMocks();
});

/** A page whose native side loads every path as the given image. */
async function pageWithImage(details = details3x2) {
  page = await mountApp({
    get_image_dimensions: () => details,
    load_image_preview_bytes: () => previewBytes(details.width, details.height),
  });
  return page;
}

async function dropAndLoad(target: MountedPage, path = photo) {
  await target.emit('drag-drop', { paths: [path], position: { x: 10, y: 10 } });
  await flushPromises();
}

const text = (target: MountedPage, selector: string) => target.wrapper.get(selector).text();
const exists = (target: MountedPage, selector: string) => target.wrapper.find(selector).exists();
const line = (target: MountedPage, panel: string, label: string) =>
  target.wrapper
    .findAll(`${panel} p`)
    .map((p) => p.text())
    .find((t) => t.startsWith(label));

/** Chooses the entry that reads `label`, as the user does. */
async function choose(select: Omit<DOMWrapper<Element>, 'exists'>, label: string) {
  const index = select.findAll('option').findIndex((o) => o.text() === label);
  if (index < 0) throw new Error(`no option ${label}`);
  (select.element as HTMLSelectElement).selectedIndex = index;
  await select.trigger('change');
}

/** The text of the entry a list shows as chosen. */
const chosenText = (select: Omit<DOMWrapper<Element>, 'exists'>) => {
  const list = select.element as HTMLSelectElement;
  return list.selectedIndex < 0 ? undefined : list.options[list.selectedIndex].textContent;
};

/** The entries of a list outside its group of print sizes. */
const ratioEntries = (select: Omit<DOMWrapper<Element>, 'exists'>) =>
  select.findAll('option').filter((o) => o.element.parentElement === select.element).map((o) => o.text());

const outerList = (target: MountedPage) => target.wrapper.get('#outerBleedSection #finishedSize');
const innerList = (target: MountedPage) => target.wrapper.get('#innerBleedSection #finishedSizePx');
const outerButton = (target: MountedPage) => target.wrapper.get('#outerBleedSection .panel-foot > .full-button');
const innerButton = (target: MountedPage) => target.wrapper.get('#innerBleedSection .panel-foot > .full-button');
const overlayText = (target: MountedPage) =>
  exists(target, '.loadingOverlay') ? text(target, '.loadingOverlay .indicator') : undefined;

describe('file intake by drag and drop', () => {
  test('a drop of one path asks for the size and the pixels at once; the size shows first, the pixels painted one to one', async () => {
    const size = deferred<typeof details3x2>();
    const pixels = deferred<ArrayBuffer>();
    page = await mountApp({
      get_image_dimensions: () => size.promise,
      load_image_preview_bytes: () => pixels.promise,
    });
    expect(exists(page, '#dragHere')).toBe(true);
    expect(text(page, '#dragHere')).toContain('Drag/Select Image');

    await page.emit('drag-drop', { paths: [photo], position: { x: 1, y: 1 } });
    expect(overlayText(page)).toBe('Loading Image, Please Wait');
    expect(exists(page, '#dragHere')).toBe(false);
    expect(text(page, '#fileRow')).toBe(photo);
    // Both at most 1600 px along the longer side: a column shows the picture, not its every pixel.
    expect(page.calls.filter((c) => !c.name.startsWith('plugin:'))).toEqual([
      { name: 'get_image_dimensions', args: { path: photo, previewLongSide: 1600 } },
      { name: 'load_image_preview_bytes', args: { path: photo, previewLongSide: 1600 } },
    ]);

    size.resolve(details3x2);
    await flushPromises();
    expect(page.callNames()).toEqual(['get_image_dimensions', 'load_image_preview_bytes']);
    expect(overlayText(page)).toBe('Loading Image, Please Wait');
    expect(page.contexts.get(page.wrapper.get('canvas').element as HTMLCanvasElement)?.putImageData).toBeUndefined();
    expect(line(page, '#fileDetails > div', 'SOURCE IMAGE WIDTH (PX):')).toBe('SOURCE IMAGE WIDTH (PX): 3000');
    expect(line(page, '#fileDetails > div', 'SOURCE IMAGE HEIGHT (PX):')).toBe('SOURCE IMAGE HEIGHT (PX): 2000');
    expect(line(page, '#fileDetails > div', 'SOURCE ASPECT RATIO:')).toBe('SOURCE ASPECT RATIO: 3:2');

    const bytes = previewBytes(30, 20);
    pixels.resolve(bytes);
    await flushPromises();
    expect(overlayText(page)).toBeUndefined();

    const canvas = page.wrapper.get('canvas').element as HTMLCanvasElement;
    expect([canvas.width, canvas.height]).toEqual([30, 20]);
    const context = page.contexts.get(canvas)!;
    expect(context.putImageData).toHaveBeenCalledTimes(1);
    const [bitmap, x, y] = context.putImageData.mock.calls[0];
    expect([bitmap.width, bitmap.height, x, y]).toEqual([30, 20, 0, 0]);
    expect(bitmap.data.buffer).toBe(bytes); // painted from the received buffer, not a copy
    // Once painted, the buffer's memory goes back.
    const { releaseBytes } = await import('../../src/native/transport');
    expect(vi.mocked(releaseBytes).mock.calls).toEqual([[bytes]]);
    expect(vi.mocked(releaseBytes).mock.invocationCallOrder[0]).toBeGreaterThan(
      context.putImageData.mock.invocationCallOrder[0],
    );
    expect(page.calls).toContainEqual({
      name: 'plugin:log|log',
      args: { level: 3, message: 'starting Uint8ClampedArray creation' },
    });

    // Lists: Custom and 3x2 … 18x12 with nothing chosen, then the print sizes turned
    // to the landscape picture; the source size chosen in pixels.
    expect(ratioEntries(outerList(page))).toEqual(['Custom', '3x2"', '6x4"', '9x6"', '12x8"', '15x10"', '18x12"']);
    const printSizes = outerList(page).findAll('optgroup option').map((o) => o.text());
    // Each size once: 6 × 4 in and 18 × 12 in are the ratio entries 6x4" and 18x12"; Postcard,
    // US Letter and Postcard A6 are 4 × 6 in, 8.5 × 11 in and A6.
    expect(printSizes).toHaveLength(17);
    expect(printSizes).toEqual(expect.arrayContaining(['7 × 5 in', 'A5 (210 × 148 mm)', 'Business card (85 × 55 mm)']));
    expect(printSizes).not.toContain('6 × 4 in');
    expect(printSizes.filter((label) => label.includes('6 × 4'))).toEqual([]);
    expect((outerList(page).element as HTMLSelectElement).selectedIndex).toBe(-1);
    expect(ratioEntries(innerList(page))).toHaveLength(38);
    expect(innerList(page).findAll('optgroup option').map((o) => o.text())).toEqual(
      expect.arrayContaining(['2480x1748 A5', '2100x1500 5 × 7 in']),
    );
    expect((innerList(page).element as HTMLSelectElement).selectedOptions[0].textContent).toBe('3000x2000');
  });

  test('hover colour: "over" sets it, "enter" and "leave" clear it', async () => {
    page = await pageWithImage();
    const main = () => page!.wrapper.get('main.container');
    await page.emit('drag-over', { position: { x: 5, y: 5 } });
    expect(main().classes()).toContain('userHovering');
    await page.emit('drag-leave', null);
    expect(main().classes()).not.toContain('userHovering');
    await page.emit('drag-over', { position: { x: 5, y: 5 } });
    await page.emit('drag-enter', { paths: [photo], position: { x: 5, y: 5 } });
    expect(main().classes()).not.toContain('userHovering');
  });

  test.each([
    ['two paths', [photo, '/home/me/other.png']],
    ['no path', []],
  ])('a drop of %s clears the hover colour and changes nothing else', async (_, paths) => {
    page = await pageWithImage();
    await page.emit('drag-over', { position: { x: 5, y: 5 } });
    await page.emit('drag-drop', { paths, position: { x: 5, y: 5 } });
    expect(page.wrapper.get('main').classes()).not.toContain('userHovering');
    expect(exists(page, '#dragHere')).toBe(true);
    expect(page.callNames()).toEqual([]);
  });

  test('a drop while the overlay shows changes nothing at all', async () => {
    const size = deferred<typeof details3x2>();
    page = await mountApp({
      get_image_dimensions: () => size.promise,
      load_image_preview_bytes: () => previewBytes(30, 20),
    });
    await page.emit('drag-drop', { paths: [photo], position: { x: 1, y: 1 } });
    await page.emit('drag-over', { position: { x: 5, y: 5 } });
    await page.emit('drag-drop', { paths: ['/home/me/second.png'], position: { x: 1, y: 1 } });
    expect(text(page, '#fileRow')).toBe(photo);
    expect(page.wrapper.get('main').classes()).toContain('userHovering');
    expect(page.callNames()).toEqual(['get_image_dimensions', 'load_image_preview_bytes']);
    size.resolve(details3x2);
    await flushPromises();
    expect(page.calls.filter((c) => !c.name.startsWith('plugin:'))).toEqual([
      { name: 'get_image_dimensions', args: { path: photo, previewLongSide: 1600 } },
      { name: 'load_image_preview_bytes', args: { path: photo, previewLongSide: 1600 } },
    ]);
    expect(text(page, '#fileRow')).toBe(photo);
  });

  test('pixels that arrive before the size are painted once the size is known', async () => {
    const size = deferred<typeof details3x2>();
    page = await mountApp({
      get_image_dimensions: () => size.promise,
      load_image_preview_bytes: () => previewBytes(30, 20),
    });
    await dropAndLoad(page);
    const canvas = page.wrapper.get('canvas').element as HTMLCanvasElement;
    expect(page.contexts.get(canvas)?.putImageData).toBeUndefined();
    expect(overlayText(page)).toBe('Loading Image, Please Wait');

    size.resolve(details3x2);
    await flushPromises();
    expect(page.contexts.get(canvas)!.putImageData).toHaveBeenCalledTimes(1);
    expect([canvas.width, canvas.height]).toEqual([30, 20]);
    expect(line(page, '#fileDetails > div', 'SOURCE ASPECT RATIO:')).toBe('SOURCE ASPECT RATIO: 3:2');
    expect(overlayText(page)).toBeUndefined();
  });
});

describe('file intake by dialog', () => {
  test('"Select File" loads the chosen path', async () => {
    page = await pageWithImage();
    page.commands.select_file = () => photo;
    await page.wrapper.get('#dragHere button').trigger('click');
    await flushPromises();
    expect(page.callNames()).toEqual(['select_file', 'get_image_dimensions', 'load_image_preview_bytes']);
    expect(text(page, '#fileRow')).toBe(photo);
  });

  test('a cancelled dialog shows nothing and keeps the drop prompt', async () => {
    page = await pageWithImage();
    page.commands.select_file = () => Promise.reject({ kind: 'userCancelled' });
    await page.wrapper.get('#dragHere button').trigger('click');
    await flushPromises();
    expect(exists(page, '#dragHere')).toBe(true);
    expect(exists(page, '.error-block')).toBe(false);
    expect(page.callNames()).toEqual(['select_file']);
  });

  test('a failed dialog shows "Error" as the path and the message in the inches panel', async () => {
    page = await pageWithImage();
    page.commands.select_file = () => Promise.reject({ kind: 'general', message: 'No dialog could be shown' });
    await page.wrapper.get('#dragHere button').trigger('click');
    await flushPromises();
    expect(text(page, '#fileRow')).toBe('Error');
    expect(text(page, '#outerBleedSection .error-block')).toBe('Error: No dialog could be shown');
    expect(exists(page, '#innerBleedSection .error-block')).toBe(false);
    expect(line(page, '#fileDetails > div', 'SOURCE IMAGE WIDTH (PX):')).toBe('SOURCE IMAGE WIDTH (PX): Unknown');
    expect(line(page, '#fileDetails > div', 'SOURCE ASPECT RATIO:')).toBe('SOURCE ASPECT RATIO: Unknown');
    expect(page.callNames()).toEqual(['select_file']);
  });
});

describe('failed loads', () => {
  test('a first file that is not an image: its name and message where the picture would be, the prompt stays', async () => {
    page = await mountApp({
      get_image_dimensions: () => Promise.reject({ kind: 'img', message: 'The image format could not be determined' }),
    });
    await dropAndLoad(page, '/home/me/notes.txt');
    expect(text(page, '#loadFailure')).toBe('notes.txt could not be opened: The image format could not be determined');
    expect(page.wrapper.get('#loadFailure').attributes('role')).toBe('alert');
    expect(exists(page, '#dragHere')).toBe(true);
    expect(page.wrapper.text()).not.toMatch(/NaN|0\.000/);
    expect(overlayText(page)).toBeUndefined();
    expect(page.callNames()).toEqual(['get_image_dimensions', 'load_image_preview_bytes']);
  });

  test('a later failure leaves the picture before as it was, its path, numbers, pixels and choices; the message stays until a picture loads', async () => {
    page = await pageWithImage();
    await dropAndLoad(page);
    await choose(outerList(page), '6x4"');
    page.commands.get_image_dimensions = () => Promise.reject({ kind: 'io', message: 'No such file (os error 2)' });
    const canvas = page.wrapper.get('canvas').element as HTMLCanvasElement;
    await dropAndLoad(page, '/gone.png');
    expect(text(page, '#loadFailure')).toBe('gone.png could not be opened: No such file (os error 2)');
    expect(page.contexts.get(canvas)!.clearRect).not.toHaveBeenCalled();
    expect([canvas.width, canvas.height]).toEqual([30, 20]);
    expect(text(page, '#fileRow')).toBe(photo);
    expect(line(page, '#fileDetails > div', 'SOURCE IMAGE WIDTH (PX):')).toBe('SOURCE IMAGE WIDTH (PX): 3000');
    expect(line(page, '#fileDetails > div', 'SOURCE ASPECT RATIO:')).toBe('SOURCE ASPECT RATIO: 3:2');
    expect(line(page, '#outerBleedSection', 'OUTPUT WIDTH (PX):')).toBe('OUTPUT WIDTH (PX): 1950');
    expect(exists(page, '#outerBleedSection .error-block')).toBe(false);
    expect(outerButton(page).attributes('disabled')).toBeUndefined();
    expect(innerButton(page).attributes('disabled')).toBeUndefined();
    // The picture before is what is saved.
    page.commands.download_image_with_bleed = () => ({ message: 'Image saved.', file_path: '/out/a.png' });
    await outerButton(page).trigger('click');
    await flushPromises();
    expect(page.calls.find((c) => c.name === 'download_image_with_bleed')?.args).toMatchObject({ sourcePath: photo });

    // A picture that loads takes the message away.
    page.commands.get_image_dimensions = () => details3x2;
    await dropAndLoad(page, '/back.png');
    expect(exists(page, '#loadFailure')).toBe(false);
    expect(text(page, '#fileRow')).toBe('/back.png');
    expect((outerList(page).element as HTMLSelectElement).selectedOptions[0].textContent).toBe('6x4"');
  });

  test('one message however the two answers fail, and in whichever order they come', async () => {
    const sizeFailure = { kind: 'img', message: 'The image format could not be determined' };
    const pixelFailure = { kind: 'io', message: 'Read error' };
    const cases = [
      { name: 'both fail, pixels first', size: sizeFailure, pixels: pixelFailure, pixelsFirst: true, shown: sizeFailure },
      { name: 'both fail, size first', size: sizeFailure, pixels: pixelFailure, pixelsFirst: false, shown: sizeFailure },
      { name: 'size fails, pixels arrive', size: sizeFailure, pixels: null, pixelsFirst: true, shown: sizeFailure },
      { name: 'pixels fail first, size arrives', size: null, pixels: pixelFailure, pixelsFirst: true, shown: pixelFailure },
    ];
    for (const c of cases) {
      const size = deferred<typeof details1x1>();
      const pixels = deferred<ArrayBuffer>();
      page = await mountApp({
        get_image_dimensions: () => size.promise,
        load_image_preview_bytes: () => pixels.promise,
      });
      await dropAndLoad(page);
      const answers = [
        () => (c.size ? size.reject(c.size) : size.resolve(details1x1)),
        () => (c.pixels ? pixels.reject(c.pixels) : pixels.resolve(previewBytes(10, 10))),
      ];
      for (const answer of c.pixelsFirst ? answers.reverse() : answers) {
        answer();
        await flushPromises();
      }
      expect(page.wrapper.findAll('.error-block').map((block) => block.text()), c.name).toEqual([
        `beach 3x2.jpg could not be opened: ${c.shown.message}`,
      ]);
      expect(vi.mocked(console.error).mock.calls.filter(([m]) => m === 'loading the image failed'), c.name).toHaveLength(1);
      expect(overlayText(page), c.name).toBeUndefined();
      // Whichever answer failed, the picture did not load: no numbers of it stay, the prompt is back.
      expect(exists(page, '#fileDetails'), c.name).toBe(false);
      expect(exists(page, '#dragHere'), c.name).toBe(true);
      page.wrapper.unmount();
      vi.restoreAllMocks();
    }
  });

  test('pixels that fail after the size: the size goes again, the message shows', async () => {
    page = await mountApp({
      get_image_dimensions: () => details1x1,
      load_image_preview_bytes: () => Promise.reject('invalid args `path` for command `load_image_preview_bytes`'),
    });
    await dropAndLoad(page);
    expect(exists(page, '#fileDetails')).toBe(false);
    expect(text(page, '#loadFailure')).toBe(
      'beach 3x2.jpg could not be opened: invalid args `path` for command `load_image_preview_bytes`',
    );
  });

  test('pixels of the wrong length are not painted and show no message', async () => {
    page = await mountApp({
      get_image_dimensions: () => details3x2,
      load_image_preview_bytes: () => previewBytes(30, 19),
    });
    await dropAndLoad(page);
    const canvas = page.wrapper.get('canvas').element as HTMLCanvasElement;
    expect(page.contexts.get(canvas)?.putImageData).not.toHaveBeenCalled();
    expect([canvas.width, canvas.height]).not.toEqual([30, 20]);
    expect(exists(page, '.error-block')).toBe(false);
    expect(overlayText(page)).toBeUndefined();
  });

  test('loading a second image clears the preview, the success line and the error, and chooses its own size', async () => {
    page = await pageWithImage();
    await dropAndLoad(page);
    await choose(outerList(page), '6x4"');
    page.commands.download_image_with_bleed = () => ({ message: 'Image saved.', file_path: '/out/a.png' });
    await outerButton(page).trigger('click');
    await flushPromises();
    expect(exists(page, '.success-block')).toBe(true);

    page.commands.get_image_dimensions = () => details1x1;
    page.commands.load_image_preview_bytes = () => previewBytes(10, 10);
    await dropAndLoad(page, '/square.png');
    expect(exists(page, '.success-block')).toBe(false);
    expect((innerList(page).element as HTMLSelectElement).selectedOptions[0].textContent).toBe('1000x1000');
    expect(ratioEntries(innerList(page))).toHaveLength(88);
    // 6x4 is not in the 1:1 list: it shows as chosen and kept, and the panel works with 6 × 4:
    // the square picture kept inside it, 4 × 4 in at 250 dpi, plus 63 px a side (62.5 rounded up).
    expect(chosenText(outerList(page))).toBe('6x4" (kept)');
    expect(line(page, '#outerBleedSection', 'OUTPUT DOTS PER INCH:')).toBe('OUTPUT DOTS PER INCH: 250.000');
    expect(line(page, '#outerBleedSection', 'OUTPUT WIDTH (IN):')).toBe('OUTPUT WIDTH (IN): 4.504');
    expect(outerButton(page).attributes('disabled')).toBeUndefined();

    page.commands.get_image_dimensions = () => details3x2;
    page.commands.load_image_preview_bytes = () => previewBytes(30, 20);
    await dropAndLoad(page, '/another 3x2.png');
    expect((outerList(page).element as HTMLSelectElement).selectedOptions[0].textContent).toBe('6x4"');
  });
});

describe('the inches panel', () => {
  test('before a choice: Unknown everywhere and the button disabled', async () => {
    page = await pageWithImage();
    await dropAndLoad(page);
    for (const label of ['OUTPUT DOTS PER INCH:', 'OUTPUT WIDTH (PX):', 'OUTPUT HEIGHT (PX):', 'OUTPUT WIDTH (IN):', 'OUTPUT HEIGHT (IN):']) {
      expect(line(page, '#outerBleedSection', label)).toBe(`${label} Unknown`);
    }
    expect(outerButton(page).attributes('disabled')).toBeDefined();
    expect(exists(page, '#outerBleedSection .notice-block')).toBe(false);
  });

  test('18x12 with 0.25: the low-resolution warning and the file\'s 3072 × 2076 px at 166 dpi', async () => {
    page = await pageWithImage();
    await dropAndLoad(page);
    await choose(outerList(page), '18x12"');
    expect(line(page, '#outerBleedSection', 'OUTPUT DOTS PER INCH:')).toBe('OUTPUT DOTS PER INCH: 166.000');
    // A notice, not an error: its own style and role.
    expect(exists(page, '#outerBleedSection .error-block')).toBe(false);
    expect(page.wrapper.get('#outerBleedSection .notice-block').attributes('role')).toBe('note');
    expect(text(page, '#outerBleedSection .notice-block')).toBe(
      'Your image doesn’t have enough resolution for 300 DPI. Output will be 166.000 DPI based on source image and output size.',
    );
    // 0.25 in at 166 dpi is 41.5 px: 42 a side, never less than asked.
    expect(line(page, '#outerBleedSection', 'OUTPUT WIDTH (PX):')).toBe('OUTPUT WIDTH (PX): 3072');
    expect(line(page, '#outerBleedSection', 'OUTPUT HEIGHT (PX):')).toBe('OUTPUT HEIGHT (PX): 2076');
    expect(line(page, '#outerBleedSection', 'OUTPUT WIDTH (IN):')).toBe('OUTPUT WIDTH (IN): 18.506');
    expect(line(page, '#outerBleedSection', 'OUTPUT HEIGHT (IN):')).toBe('OUTPUT HEIGHT (IN): 12.506');
    // The source's own proportions: no note.
    expect(exists(page, '#outerSizeNote')).toBe(false);
  });

  test('custom writes into the list entry; emptying a size or choosing "Bleed" disables the button', async () => {
    page = await pageWithImage();
    await dropAndLoad(page);
    await choose(outerList(page), 'Custom');
    expect(line(page, '#outerBleedSection', 'OUTPUT WIDTH (PX):')).toBe('OUTPUT WIDTH (PX): 450');
    expect(line(page, '#outerBleedSection', 'OUTPUT HEIGHT (PX):')).toBe('OUTPUT HEIGHT (PX): 350');
    expect(line(page, '#outerBleedSection', 'OUTPUT WIDTH (IN):')).toBe('OUTPUT WIDTH (IN): 1.5');
    expect(line(page, '#outerBleedSection', 'OUTPUT HEIGHT (IN):')).toBe('OUTPUT HEIGHT (IN): 1.167');
    expect(text(page, '#outerSizeNote')).toBe('The image keeps its proportions: the trim is 1 × 0.667 in.');
    expect(outerButton(page).attributes('disabled')).toBeUndefined();

    // 5 × 7 in: the 3:2 source kept inside it is a 5 × 3.333 in print, at 300 dpi, plus 75 px a side.
    await page.wrapper.get('#outerBleedSection input#finishedWidth').setValue('5');
    await page.wrapper.get('#outerBleedSection input#finishedHeight').setValue('7');
    expect(line(page, '#outerBleedSection', 'OUTPUT DOTS PER INCH:')).toBe('OUTPUT DOTS PER INCH: 300.000');
    expect(line(page, '#outerBleedSection', 'OUTPUT WIDTH (IN):')).toBe('OUTPUT WIDTH (IN): 5.5');
    expect(line(page, '#outerBleedSection', 'OUTPUT HEIGHT (IN):')).toBe('OUTPUT HEIGHT (IN): 3.833');
    expect(text(page, '#outerSizeNote')).toBe('The image keeps its proportions: the trim is 5 × 3.333 in.');

    await page.wrapper.get('#outerBleedSection input#finishedWidth').setValue('');
    expect(line(page, '#outerBleedSection', 'OUTPUT DOTS PER INCH:')).toBe('OUTPUT DOTS PER INCH: Unknown');
    expect(line(page, '#outerBleedSection', 'OUTPUT WIDTH (IN):')).toBe('OUTPUT WIDTH (IN): Unknown');
    expect(outerButton(page).attributes('disabled')).toBeDefined();

    await page.wrapper.get('#outerBleedSection input#finishedWidth').setValue('5');
    await page.wrapper.get('#outerBleedSection #bleed').setValue('');
    expect(line(page, '#outerBleedSection', 'OUTPUT DOTS PER INCH:')).toBe('OUTPUT DOTS PER INCH: 300.000');
    expect(line(page, '#outerBleedSection', 'OUTPUT WIDTH (PX):')).toBe('OUTPUT WIDTH (PX): Unknown');
    expect(outerButton(page).attributes('disabled')).toBeDefined();
  });

  test('a drawing starts the panel at its own size in print, rounded down, at 300 dpi', async () => {
    // An SVG card of 85 × 55 mm, as get_image_dimensions tells it: 1004 × 650 px at 300 dpi.
    const card = {
      original_width: 1004,
      original_height: 650,
      width: 1004,
      height: 650,
      print_width_inches: 85 / 25.4,
      print_height_inches: 55 / 25.4,
    };
    page = await pageWithImage(card);
    await dropAndLoad(page, '/home/me/card.svg');
    expect((page.wrapper.get('#finishedWidth').element as HTMLInputElement).value).toBe('3.346');
    expect((page.wrapper.get('#finishedHeight').element as HTMLInputElement).value).toBe('2.165');
    expect(line(page, '#outerBleedSection', 'OUTPUT DOTS PER INCH:')).toBe('OUTPUT DOTS PER INCH: 300.000');
    expect(outerButton(page).attributes('disabled')).toBeUndefined();

    // A photograph afterwards keeps the choice, as every load does.
    await dropAndLoad(page, photo);
    expect((page.wrapper.get('#finishedWidth').element as HTMLInputElement).value).toBe('3.346');
  });

  test('typed custom sizes survive another load, shown as chosen and kept', async () => {
    page = await pageWithImage();
    await dropAndLoad(page);
    await choose(outerList(page), 'Custom');
    await page.wrapper.get('#finishedWidth').setValue('5');
    await page.wrapper.get('#finishedHeight').setValue('7');
    await dropAndLoad(page, '/next.jpg');
    expect(chosenText(outerList(page))).toBe('Custom 5x7" (kept)');
    expect((page.wrapper.get('#finishedWidth').element as HTMLInputElement).value).toBe('5');
    expect(line(page, '#outerBleedSection', 'OUTPUT HEIGHT (IN):')).toBe('OUTPUT HEIGHT (IN): 3.833');
  });
});

describe('the pixels panel', () => {
  test('source size chosen at load; custom starts at 0 × 0 and needs both sizes', async () => {
    page = await pageWithImage();
    await dropAndLoad(page);
    expect(line(page, '#innerBleedSection', 'OUTPUT DOTS PER INCH:')).toBe('OUTPUT DOTS PER INCH: 300');
    expect(line(page, '#innerBleedSection', 'OUTPUT WIDTH (IN):')).toBe('OUTPUT WIDTH (IN): 10');
    expect(line(page, '#innerBleedSection', 'OUTPUT HEIGHT (IN):')).toBe('OUTPUT HEIGHT (IN): 6.67');
    expect((page.wrapper.get('#innerBleedSection #approximateBleed').element as HTMLSelectElement).selectedOptions[0].textContent).toBe('0"');
    expect(innerButton(page).attributes('disabled')).toBeUndefined();

    await choose(innerList(page), '2970x1980');
    expect(line(page, '#innerBleedSection', 'OUTPUT WIDTH (IN):')).toBe('OUTPUT WIDTH (IN): 9.9');
    expect(line(page, '#innerBleedSection', 'OUTPUT HEIGHT (IN):')).toBe('OUTPUT HEIGHT (IN): 6.6');

    await choose(innerList(page), 'Custom');
    const width = page.wrapper.get('#innerBleedSection input#customWidthPx');
    const height = page.wrapper.get('#innerBleedSection input#customHeightPx');
    expect((width.element as HTMLInputElement).value).toBe('0');
    expect(line(page, '#innerBleedSection', 'OUTPUT WIDTH (IN):')).toBe('OUTPUT WIDTH (IN): 0');
    expect(innerButton(page).attributes('disabled')).toBeDefined();
    await width.setValue('1200');
    expect(innerButton(page).attributes('disabled')).toBeDefined();
    await height.setValue('1800');
    expect(line(page, '#innerBleedSection', 'OUTPUT WIDTH (IN):')).toBe('OUTPUT WIDTH (IN): 4');
    expect(line(page, '#innerBleedSection', 'OUTPUT HEIGHT (IN):')).toBe('OUTPUT HEIGHT (IN): 6');
    expect(innerButton(page).attributes('disabled')).toBeUndefined();

    await page.wrapper.get('#innerBleedSection #approximateBleed').setValue('');
    expect(innerButton(page).attributes('disabled')).toBeDefined();
  });
});

describe('the pixels panel shows what the file holds', () => {
  test('the picture and the bleed on each side follow the size and the bleed chosen, with a note when uneven or wide', async () => {
    page = await pageWithImage();
    await dropAndLoad(page);
    expect(line(page, '#innerBleedSection', 'PICTURE SIZE (PX):')).toBe('PICTURE SIZE (PX): 3000x2000');
    expect(line(page, '#innerBleedSection', 'BLEED LEFT/RIGHT (PX):')).toBe('BLEED LEFT/RIGHT (PX): 0');
    expect(line(page, '#innerBleedSection', 'BLEED TOP/BOTTOM (PX):')).toBe('BLEED TOP/BOTTOM (PX): 0');
    expect(exists(page, '#innerSizeNote')).toBe(false);

    await page.wrapper.get('#innerBleedSection #approximateBleed').setValue('0.25');
    await choose(innerList(page), '2025x1350');
    // The search's 50 rows above and below would be less than the 75 asked: the picture shrinks instead.
    expect(line(page, '#innerBleedSection', 'PICTURE SIZE (PX):')).toBe('PICTURE SIZE (PX): 1800x1200');
    expect(line(page, '#innerBleedSection', 'BLEED LEFT/RIGHT (PX):')).toBe('BLEED LEFT/RIGHT (PX): 112/113');
    expect(line(page, '#innerBleedSection', 'BLEED TOP/BOTTOM (PX):')).toBe('BLEED TOP/BOTTOM (PX): 75');
    expect(text(page, '#innerSizeNote')).toBe(
      'The bleed differs between the sides: the picture keeps the source’s proportions.',
    );

    await choose(innerList(page), 'Custom');
    expect(line(page, '#innerBleedSection', 'PICTURE SIZE (PX):')).toBe('PICTURE SIZE (PX): Unknown');
    await page.wrapper.get('#customWidthPx').setValue('1200');
    await page.wrapper.get('#customHeightPx').setValue('1800');
    expect(line(page, '#innerBleedSection', 'PICTURE SIZE (PX):')).toBe('PICTURE SIZE (PX): 1050x700');
    expect(line(page, '#innerBleedSection', 'BLEED LEFT/RIGHT (PX):')).toBe('BLEED LEFT/RIGHT (PX): 75');
    expect(line(page, '#innerBleedSection', 'BLEED TOP/BOTTOM (PX):')).toBe('BLEED TOP/BOTTOM (PX): 550');
    expect(text(page, '#innerSizeNote')).toBe(
      'The bleed differs between the sides and is more than twice the 75 px asked for.',
    );
  });

  test('a size of another shape: the height rounded where the search finds none, crop and extend offered', async () => {
    page = await pageWithImage({ original_width: 1000, original_height: 999, width: 10, height: 10 });
    await dropAndLoad(page);
    expect(exists(page, '#fitPx')).toBe(false);
    await choose(innerList(page), 'Custom');
    await page.wrapper.get('#customWidthPx').setValue('500');
    await page.wrapper.get('#customHeightPx').setValue('500');
    await page.wrapper.get('#innerBleedSection #approximateBleed').setValue('0.25');
    expect(line(page, '#innerBleedSection', 'PICTURE SIZE (PX):')).toBe('PICTURE SIZE (PX): 350x350');
    expect(exists(page, '#innerSizeNote')).toBe(false);

    await choose(page.wrapper.get('#fitPx'), 'Crop to fill');
    expect(line(page, '#innerBleedSection', 'PICTURE SIZE (PX):')).toBe('PICTURE SIZE (PX): 350x350');
    expect(line(page, '#innerBleedSection', 'CUT TOP/BOTTOM (PX):')).toBe('CUT TOP/BOTTOM (PX): 0');

    // A bleed wider than the size: the command's refusal, before saving.
    await page.wrapper.get('#customWidthPx').setValue('100');
    expect(line(page, '#innerBleedSection', 'PICTURE SIZE (PX):')).toBe('PICTURE SIZE (PX): Unknown');
    expect(text(page, '#innerSizeNote')).toBe('Could not calculate appropriate image bleed!');
  });
});

describe('saving', () => {
  test('the inches panel saves with its arguments; the success line shows there only and opens the file', async () => {
    page = await pageWithImage();
    await dropAndLoad(page);
    await choose(outerList(page), '6x4"');
    const saved = deferred<unknown>();
    page.commands.download_image_with_bleed = () => saved.promise;
    await outerButton(page).trigger('click');
    expect(overlayText(page)).toBe('Saving Image, Please Wait');
    expect(page.calls.find((c) => c.name === 'download_image_with_bleed')?.args).toEqual({
      sourcePath: photo,
      printWidthInches: 6,
      printHeightInches: 4,
      bleedSizeInches: 0.25,
      fit: 'keep',
    });

    saved.resolve({ message: 'Image saved.', file_path: '/home/me/out/beach.png' });
    await flushPromises();
    expect(overlayText(page)).toBeUndefined();
    expect(text(page, '#outerBleedSection .success-block')).toBe('Image saved. Preview File Show in Folder');
    expect(exists(page, '#innerBleedSection .success-block')).toBe(false);

    await page.wrapper.get('#outerBleedSection .preview-file').trigger('click');
    await flushPromises();
    expect(page.calls[page.calls.length - 1]).toEqual({
      name: 'plugin:opener|open_path',
      args: { path: '/home/me/out/beach.png' },
    });
  });

  test('the pixels panel passes the sizes as held, and a bridge refusal shows as its text', async () => {
    page = await pageWithImage();
    await dropAndLoad(page);
    page.commands.download_image_with_inner_bleed_added = () =>
      Promise.reject('invalid args `finalWidthPx` for command `download_image_with_inner_bleed_added`');
    await choose(innerList(page), 'Custom');
    await page.wrapper.get('#customWidthPx').setValue('1000.5');
    await page.wrapper.get('#customHeightPx').setValue('700');
    await page.wrapper.get('#innerBleedSection #approximateBleed').setValue('0.25');
    await innerButton(page).trigger('click');
    await flushPromises();
    expect(page.calls.find((c) => c.name === 'download_image_with_inner_bleed_added')?.args).toEqual({
      sourcePath: photo,
      finalWidthPx: 1000.5,
      finalHeightPx: 700,
      bleedSizeInches: 0.25,
      fit: 'keep',
    });
    expect(text(page, '#innerBleedSection .error-block')).toBe(
      'Error: invalid args `finalWidthPx` for command `download_image_with_inner_bleed_added`',
    );
    expect(exists(page, '#outerBleedSection .error-block')).toBe(false);
  });

  test('an error belongs to its request: a later cancelled save or file choice does not bring it back', async () => {
    page = await pageWithImage();
    await dropAndLoad(page);
    await choose(outerList(page), '6x4"');
    page.commands.download_image_with_bleed = () =>
      Promise.reject({ kind: 'img', message: 'The image format could not be determined' });
    await outerButton(page).trigger('click');
    await flushPromises();
    expect(text(page, '#outerBleedSection .error-block')).toBe('Error: The image format could not be determined');

    const cancelled = deferred<unknown>();
    page.commands.download_image_with_inner_bleed_added = () => cancelled.promise;
    await innerButton(page).trigger('click');
    expect(exists(page, '.error-block')).toBe(false); // hidden while saving
    cancelled.reject({ kind: 'userCancelled' });
    await flushPromises();
    expect(overlayText(page)).toBeUndefined();
    expect(exists(page, '.error-block')).toBe(false);

    // Failed again, then a cancelled file choice: nothing comes back either.
    await outerButton(page).trigger('click');
    await flushPromises();
    expect(exists(page, '#outerBleedSection .error-block')).toBe(true);
    page.commands.select_file = () => Promise.reject({ kind: 'userCancelled' });
    await page.wrapper.get('#imagePreview .full-button').trigger('click');
    await flushPromises();
    expect(exists(page, '.error-block')).toBe(false);
    expect(text(page, '#fileRow')).toBe(photo);
  });

  test('a change of the choices takes away the lines that were made for them, in that panel only', async () => {
    page = await pageWithImage();
    await dropAndLoad(page);
    await choose(outerList(page), '6x4"');
    page.commands.download_image_with_bleed = () => ({ message: 'Image saved.', file_path: '/out/a.png' });
    page.commands.download_image_with_inner_bleed_added = () => Promise.reject({ kind: 'io', message: 'Disk full' });
    const changes: [string, (target: MountedPage) => Promise<unknown>][] = [
      ['another size', (target) => choose(outerList(target), '9x6"')],
      ['another bleed', (target) => choose(target.wrapper.get('#outerBleedSection #bleed'), '0.5"')],
      ['a typed custom width', (target) => target.wrapper.get('#finishedWidth').setValue('5')],
    ];
    for (const [name, change] of changes) {
      if (name === 'a typed custom width') {
        await choose(outerList(page), 'Custom');
        await page.wrapper.get('#finishedWidth').setValue('4');
        await page.wrapper.get('#finishedHeight').setValue('3');
      }
      await outerButton(page).trigger('click');
      await flushPromises();
      expect(text(page, '#outerBleedSection .success-block'), name).toBe('Image saved. Preview File Show in Folder');
      await change(page);
      await flushPromises();
      expect(exists(page, '#outerBleedSection .success-block'), name).toBe(false);
    }
    // The pixels panel's error went with its own change only.
    await innerButton(page).trigger('click');
    await flushPromises();
    expect(text(page, '#innerBleedSection .error-block')).toBe('Error: Disk full');
    await choose(outerList(page), '6x4"');
    await flushPromises();
    expect(text(page, '#innerBleedSection .error-block')).toBe('Error: Disk full');
    await choose(page.wrapper.get('#innerBleedSection #approximateBleed'), '0.25"');
    await flushPromises();
    expect(exists(page, '.error-block')).toBe(false);
  });

  test('a preview the opener refuses shows its message in the panel of the save, beside its success line', async () => {
    page = await pageWithImage();
    await dropAndLoad(page);
    page.commands.download_image_with_inner_bleed_added = () => ({ message: 'Image saved.', file_path: '/o.xyz' });
    const refusal = {
      kind: 'general',
      message: "Not allowed to open path /o.xyz: it is outside the opener's scope",
    };
    page.commands['plugin:opener|open_path'] = () => Promise.reject(refusal);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await innerButton(page).trigger('click');
    await flushPromises();
    await page.wrapper.get('#innerBleedSection .preview-file').trigger('click');
    await flushPromises();
    expect(text(page, '#innerBleedSection .error-block')).toBe(`Error: ${refusal.message}`);
    expect(text(page, '#innerBleedSection .success-block')).toBe('Image saved. Preview File Show in Folder');
    expect(exists(page, '#outerBleedSection .error-block')).toBe(false);
  });

  test('a cancelled save after a success shows nothing new and hides the success line', async () => {
    page = await pageWithImage();
    await dropAndLoad(page);
    page.commands.download_image_with_inner_bleed_added = () => ({ message: 'Image saved.', file_path: '/o.png' });
    await innerButton(page).trigger('click');
    await flushPromises();
    expect(text(page, '#innerBleedSection .success-block')).toBe('Image saved. Preview File Show in Folder');
    page.commands.download_image_with_inner_bleed_added = () => Promise.reject({ kind: 'userCancelled' });
    await innerButton(page).trigger('click');
    await flushPromises();
    expect(exists(page, '.success-block')).toBe(false);
    expect(exists(page, '.error-block')).toBe(false);
  });

  test('a long save shows its rows and Cancel in its own panel; cancelled, it shows no error', async () => {
    page = await pageWithImage();
    await dropAndLoad(page);
    await choose(outerList(page), '6x4"');
    const saved = deferred<unknown>();
    page.commands.download_image_with_bleed = () => saved.promise;
    page.commands.cancel_save = () => null;
    await outerButton(page).trigger('click');
    // The dialog is up: no bar.
    expect(exists(page, '.save-progress')).toBe(false);
    // The save has begun (told as none of no rows): a moving bar and Cancel at once, while a fill is prepared.
    await page.emit('save-progress', { rowsDone: 0, rowsTotal: 0 });
    expect(text(page, '#outerBleedSection .save-progress-text')).toBe('Preparing…');
    expect(page.wrapper.get('#outerBleedSection .save-progress progress').attributes('value')).toBeUndefined();
    expect(exists(page, '#outerBleedSection .save-cancel')).toBe(true);
    await page.emit('save-progress', { rowsDone: 270, rowsTotal: 1350 });
    const shown = page;
    const bar = () => shown.wrapper.get('#outerBleedSection .save-progress progress').element as HTMLProgressElement;
    expect([bar().value, bar().max]).toEqual([270, 1350]);
    expect(text(page, '#outerBleedSection .save-progress-text')).toBe('20 %');
    expect(exists(page, '#innerBleedSection .save-progress')).toBe(false);
    // Above the overlay, so that Cancel can be reached.
    expect(page.wrapper.get('#outerBleedSection .panel-foot').classes()).toContain('saving');
    // Its Download button waits for the save to end.
    expect(outerButton(page).attributes('disabled')).toBeDefined();
    await page.emit('save-progress', { rowsDone: 675, rowsTotal: 1350 });
    expect(text(page, '#outerBleedSection .save-progress-text')).toBe('50 %');

    await page.wrapper.get('#outerBleedSection .save-cancel').trigger('click');
    await flushPromises();
    expect(page.calls.filter((c) => c.name === 'cancel_save')).toHaveLength(1);
    expect(text(page, '#outerBleedSection .save-progress-text')).toBe('Cancelling…');
    expect((page.wrapper.get('#outerBleedSection .save-cancel').element as HTMLButtonElement).disabled).toBe(true);
    saved.reject({ kind: 'cancelled', message: 'Save cancelled' });
    await flushPromises();
    expect(exists(page, '.save-progress')).toBe(false);
    expect(exists(page, '.error-block')).toBe(false);
    expect(exists(page, '.success-block')).toBe(false);
    expect(overlayText(page)).toBeUndefined();

    // The kind tells a cancelled save, not its text: another failure with that text is shown.
    page.commands.download_image_with_bleed = () => Promise.reject({ kind: 'general', message: 'Save cancelled' });
    await outerButton(page).trigger('click');
    await flushPromises();
    expect(text(page, '#outerBleedSection .error-block')).toContain('Save cancelled');

    // Rows told after the save has ended show nothing; another failure is still shown.
    await page.emit('save-progress', { rowsDone: 1350, rowsTotal: 1350 });
    expect(exists(page, '.save-progress')).toBe(false);
    page.commands.download_image_with_inner_bleed_added = () => Promise.reject({ kind: 'io', message: 'Disk full' });
    await innerButton(page).trigger('click');
    await flushPromises();
    expect(text(page, '#innerBleedSection .error-block')).toContain('Disk full');
  });
});

describe('print-shop choices', () => {
  const heading = (target: MountedPage) => target.wrapper.findAll('#fileDetails h3').map((h) => h.text())[0];
  const entries = (target: MountedPage, selector: string) => target.wrapper.get(selector).findAll('option').map((o) => o.text());
  const unitButton = (target: MountedPage, unit: string) => target.wrapper.get(`#unitSwitch [data-unit="${unit}"]`);

  afterEach(() => sessionStorage.clear());

  test('the in/mm switch: inches first with every text as it was; millimetres in both panels; remembered for the session', async () => {
    page = await pageWithImage();
    await dropAndLoad(page);
    expect(heading(page)).toBe('Choose Finish Size in Inches');
    expect(entries(page, '#outerBleedSection #bleed')).toEqual(['Bleed', '0"', '0.125"', '0.25"', '0.5"', '0.75"', '1"', 'Custom']);
    expect(chosenText(page.wrapper.get('#outerBleedSection #bleed'))).toBe('0.25"');
    expect(entries(page, '#innerBleedSection #approximateBleed')).toEqual(entries(page, '#outerBleedSection #bleed'));
    await choose(outerList(page), '6x4"');

    await unitButton(page, 'mm').trigger('click');
    expect(heading(page)).toBe('Choose Finish Size in Millimetres');
    for (const label of ['OUTPUT WIDTH (MM):', 'OUTPUT HEIGHT (MM):', 'FINISHED SIZE (MM):']) {
      expect(line(page, '#outerBleedSection', label)).toBeDefined();
    }
    expect(entries(page, '#outerBleedSection #bleed')).toEqual(['Bleed', '0 mm', '2 mm', '3 mm', '5 mm', 'Custom']);
    expect(chosenText(page.wrapper.get('#outerBleedSection #bleed'))).toBe('3 mm');
    // 6 × 4 in at 300 dpi with 3 mm (35.43 px, 36 a side: never less than asked): 1872 × 1272 px, 158.5 mm.
    expect(line(page, '#outerBleedSection', 'OUTPUT WIDTH (PX):')).toBe('OUTPUT WIDTH (PX): 1872');
    expect(line(page, '#outerBleedSection', 'OUTPUT WIDTH (MM):')).toBe('OUTPUT WIDTH (MM): 158.5');
    expect(line(page, '#innerBleedSection', 'OUTPUT WIDTH (MM):')).toBe('OUTPUT WIDTH (MM): 254');
    expect(entries(page, '#innerBleedSection #approximateBleed')).toContain('2 mm');

    // A new page of the same session starts in millimetres.
    page.wrapper.unmount();
    page = await pageWithImage();
    await dropAndLoad(page);
    expect(heading(page)).toBe('Choose Finish Size in Millimetres');
    await unitButton(page, 'in').trigger('click');
    expect(heading(page)).toBe('Choose Finish Size in Inches');
    expect(line(page, '#outerBleedSection', 'FINISHED SIZE (IN):')).toBeDefined();
  });

  test('a typed size keeps its length when the unit changes', async () => {
    page = await pageWithImage();
    await dropAndLoad(page);
    await choose(outerList(page), 'Custom');
    await page.wrapper.get('#finishedWidth').setValue('5');
    await page.wrapper.get('#finishedHeight').setValue('7');
    await unitButton(page, 'mm').trigger('click');
    expect((page.wrapper.get('#finishedWidth').element as HTMLInputElement).value).toBe('127');
    expect((page.wrapper.get('#finishedHeight').element as HTMLInputElement).value).toBe('177.8');
    await unitButton(page, 'in').trigger('click');
    expect((page.wrapper.get('#finishedWidth').element as HTMLInputElement).value).toBe('5');
    expect(line(page, '#outerBleedSection', 'OUTPUT HEIGHT (IN):')).toBe('OUTPUT HEIGHT (IN): 3.833');
  });

  test('a print size of another shape: fit shown, crop with its cut, sent with the millimetre keys and the output options', async () => {
    page = await pageWithImage();
    await dropAndLoad(page);
    await unitButton(page, 'mm').trigger('click');
    await choose(outerList(page), '6x4"');
    expect(exists(page, '#fit')).toBe(false);
    await choose(outerList(page), 'A5 (210 × 148 mm)');
    // A print size is that size: the picture is cropped to fill it unless the user chooses otherwise.
    expect(chosenText(page.wrapper.get('#fit'))).toBe('Crop to fill');
    expect(exists(page, '#cropFrame')).toBe(true);
    await choose(page.wrapper.get('#fit'), 'Keep proportions');
    // The file's own numbers: whole pixels at 300 dpi read back in millimetres.
    expect(text(page, '#outerSizeNote')).toBe('The image keeps its proportions: the trim is 209.97 × 139.95 mm.');
    expect(exists(page, '#cropFrame')).toBe(false);
    // A ratio entry keeps the proportions; the print size again crops.
    await choose(outerList(page), '6x4"');
    await choose(outerList(page), 'A5 (210 × 148 mm)');
    expect(chosenText(page.wrapper.get('#fit'))).toBe('Crop to fill');
    // The cut drawn over the preview: 71 of 2622 columns off each side.
    const frame = (page.wrapper.get('#cropFrame').element as HTMLElement).style;
    expect(Number.parseFloat(frame.left)).toBeCloseTo((71 / 2622) * 100, 6);
    expect(Number.parseFloat(frame.width)).toBeCloseTo((2480 / 2622) * 100, 6);
    // 300 dpi: the trim 2480 × 1748 px, the picture scaled to 2622 × 1748 and cut 71 columns a side.
    expect(line(page, '#outerBleedSection', 'CUT LEFT/RIGHT (PX):')).toBe('CUT LEFT/RIGHT (PX): 71');
    expect(line(page, '#outerBleedSection', 'CUT TOP/BOTTOM (PX):')).toBe('CUT TOP/BOTTOM (PX): 0');
    expect(line(page, '#outerBleedSection', 'OUTPUT WIDTH (PX):')).toBe('OUTPUT WIDTH (PX): 2552');
    expect(line(page, '#outerBleedSection', 'OUTPUT HEIGHT (PX):')).toBe('OUTPUT HEIGHT (PX): 1820');
    expect(exists(page, '#outerSizeNote')).toBe(false);

    await choose(page.wrapper.get('#jpegQuality'), 'Best for print');
    await choose(page.wrapper.get('#cropMarks'), 'Off');
    page.commands.download_image_with_bleed = () => ({ message: 'Image saved.', file_path: '/out/a5.pdf' });
    await outerButton(page).trigger('click');
    await flushPromises();
    expect(page.calls.find((c) => c.name === 'download_image_with_bleed')?.args).toEqual({
      sourcePath: photo,
      unit: 'mm',
      printWidth: 210,
      printHeight: 148,
      bleedUnit: 'mm',
      bleedSize: 3,
      fit: 'crop',
      cropMarks: false,
      jpegQuality: 'best',
    });

    // Print colour: the condition and intent go with a PDF/X or CMYK, and not with RGB.
    expect(page.wrapper.find('#outputCondition').exists()).toBe(false);
    await choose(page.wrapper.get('#printOutput'), 'PDF/X-4');
    await choose(page.wrapper.get('#outputCondition'), 'GRACoL');
    await outerButton(page).trigger('click');
    await flushPromises();
    expect(page.calls.filter((c) => c.name === 'download_image_with_bleed').pop()?.args).toMatchObject({
      printOutput: 'pdfx4', outputCondition: 'gracol', intent: 'relative',
    });
    await choose(page.wrapper.get('#printOutput'), 'RGB (as the picture is)');
    await outerButton(page).trigger('click');
    await flushPromises();
    expect(page.calls.filter((c) => c.name === 'download_image_with_bleed').pop()?.args).not.toHaveProperty('printOutput');
  });

  test('a custom bleed, and a picture that already has its bleed', async () => {
    page = await pageWithImage({ original_width: 1819, original_height: 2551, width: 18, height: 25 });
    await dropAndLoad(page);
    await choose(outerList(page), 'A5 (148 × 210 mm)');
    await choose(page.wrapper.get('#outerBleedSection #bleed'), 'Custom');
    await page.wrapper.get('#customBleed').setValue('0.1');
    page.commands.download_image_with_bleed = () => ({ message: 'Image saved.', file_path: '/out/a5.png' });
    await outerButton(page).trigger('click');
    await flushPromises();
    expect(page.calls.filter((c) => c.name === 'download_image_with_bleed').pop()?.args).toMatchObject({
      unit: 'mm', printWidth: 148, printHeight: 210, bleedSizeInches: 0.1,
    });

    // A5 with 3 mm a side at 300 dpi: nothing added, the trim in the middle.
    await unitButton(page, 'mm').trigger('click');
    await page.wrapper.get('#existingBleed').setValue('3');
    expect(line(page, '#outerBleedSection', 'OUTPUT WIDTH (PX):')).toBe('OUTPUT WIDTH (PX): 1819');
    expect(line(page, '#outerBleedSection', 'OUTPUT DOTS PER INCH:')).toBe('OUTPUT DOTS PER INCH: 300.000');
    expect(text(page, '#outerSizeNote')).toBe('No bleed is added: the trim is 148 × 209.97 mm in the middle of the picture.');
    expect(exists(page, '#fit')).toBe(false);
    await outerButton(page).trigger('click');
    await flushPromises();
    expect(page.calls.filter((c) => c.name === 'download_image_with_bleed').pop()?.args).toMatchObject({
      unit: 'mm', printWidth: 148, printHeight: 210, bleedUnit: 'mm', bleedSize: 3, hasBleed: 3, hasBleedUnit: 'mm',
    });
  });

  test('the pixels panel: a print size at 300 dpi is the trim, the bleed in millimetres outside it; crop by default, extend chosen', async () => {
    page = await pageWithImage({ original_width: 1200, original_height: 1200, width: 12, height: 12 });
    await dropAndLoad(page);
    await unitButton(page, 'mm').trigger('click');
    // A square picture takes the sizes as listed, portrait.
    await choose(innerList(page), '1748x2480 A5');
    await choose(page.wrapper.get('#innerBleedSection #approximateBleed'), '3 mm');
    // 3 mm is 35.43 px, 36 taken on every side of the A5 trim: the file is 1820 × 2552.
    expect(chosenText(page.wrapper.get('#fitPx'))).toBe('Crop to fill');
    expect(line(page, '#innerBleedSection', 'PICTURE SIZE (PX):')).toBe('PICTURE SIZE (PX): 1748x2480');
    expect(line(page, '#innerBleedSection', 'OUTPUT SIZE (PX):')).toBe('OUTPUT SIZE (PX): 1820x2552');
    expect(line(page, '#innerBleedSection', 'OUTPUT WIDTH (MM):')).toBe('OUTPUT WIDTH (MM): 154.1');
    await choose(page.wrapper.get('#fitPx'), 'Extend');
    // The square picture inside the trim, the rest of the trim's height filled above and below.
    expect(line(page, '#innerBleedSection', 'BLEED LEFT/RIGHT (PX):')).toBe('BLEED LEFT/RIGHT (PX): 36');
    expect(line(page, '#innerBleedSection', 'BLEED TOP/BOTTOM (PX):')).toBe('BLEED TOP/BOTTOM (PX): 36');
    expect(line(page, '#innerBleedSection', 'PICTURE SIZE (PX):')).toBe('PICTURE SIZE (PX): 1748x1748');
    page.commands.download_image_with_inner_bleed_added = () => ({ message: 'Image saved.', file_path: '/o.png' });
    await innerButton(page).trigger('click');
    await flushPromises();
    expect(page.calls.find((c) => c.name === 'download_image_with_inner_bleed_added')?.args).toEqual({
      sourcePath: photo,
      finalWidthPx: 1820,
      finalHeightPx: 2552,
      bleedUnit: 'mm',
      bleedSize: 3,
      fit: 'extend',
    });
  });
});

describe('the File menu\'s keys', () => {
  test('Ctrl+S saves from the panel last worked in, only when its button would; Ctrl+O opens; neither while busy', async () => {
    page = await pageWithImage();
    // The module the mounted view uses (the page's modules are loaded afresh for each mount).
    const { fileActions } = await import('../../src/composables/useKeyboardCommands');
    fileActions.save(); // no picture yet: nothing to save
    expect(page.callNames()).toEqual([]);
    await dropAndLoad(page);
    page.commands.download_image_with_bleed = () => ({ message: 'Image saved.', file_path: '/out/a.png' });
    page.commands.download_image_with_inner_bleed_added = () => ({ message: 'Image saved.', file_path: '/out/b.png' });
    fileActions.save(); // the inches panel has no size chosen yet
    await flushPromises();
    expect(page.callNames()).not.toContain('download_image_with_bleed');
    await choose(outerList(page), '6x4"');
    fileActions.save();
    await flushPromises();
    expect(page.callNames().filter((n) => n.startsWith('download'))).toEqual(['download_image_with_bleed']);

    await innerList(page).trigger('focusin');
    fileActions.save();
    await flushPromises();
    expect(page.callNames().filter((n) => n.startsWith('download'))).toEqual([
      'download_image_with_bleed',
      'download_image_with_inner_bleed_added',
    ]);

    const chosen = deferred<string>();
    page.commands.select_file = () => chosen.promise;
    page.commands.get_image_dimensions = () => new Promise(() => undefined); // stays loading
    fileActions.open();
    chosen.resolve('/next.png');
    await flushPromises();
    expect(overlayText(page)).toBe('Loading Image, Please Wait');
    // What the keys ask for; the print preview of the last panel may still come in its own time.
    const fileCalls = () => page!.callNames().filter((n) => n === 'select_file' || n.startsWith('download'));
    const before = fileCalls().length;
    fileActions.open();
    fileActions.save();
    await flushPromises();
    expect(fileCalls().length).toBe(before);
  });
});

describe('the print preview', () => {
  const small = { original_width: 300, original_height: 200, width: 3, height: 2 };
  const rgb = (width: number, height: number) => new ArrayBuffer(width * height * 3);
  const settle = () => new Promise((resolve) => setTimeout(resolve, 150));
  const printWidth = (target: MountedPage) =>
    target.wrapper.find('.print-canvas').exists() ? (target.wrapper.get('.print-canvas').element as HTMLCanvasElement).width : undefined;

  test('asks once the choices rest, shows only the answer to the latest choices, and leaves with a panel that makes no file', async () => {
    const answers: { args: Record<string, unknown>; answer: ReturnType<typeof deferred<ArrayBuffer>> }[] = [];
    page = await mountApp({
      get_image_dimensions: () => small,
      load_image_preview_bytes: () => previewBytes(3, 2),
      load_image_with_bleed_bytes: (args) => {
        const answer = deferred<ArrayBuffer>();
        answers.push({ args, answer });
        return answer.promise;
      },
    });
    await dropAndLoad(page, '/small.png');
    await choose(outerList(page), '6x4"');
    await choose(outerList(page), '9x6"'); // before the first has rested: one request only
    await settle();
    expect(answers.map((a) => a.args)).toEqual([
      {
        path: '/small.png',
        printWidthInches: 9,
        printHeightInches: 6,
        bleedSizeInches: 0.25,
        fit: 'keep',
        // A print this small is shown at its own size.
        previewWidth: 315,
        previewHeight: 216,
      },
    ]);
    await choose(outerList(page), '6x4"');
    await settle();
    expect(answers).toHaveLength(2);
    // 6x4 at 50 dpi: 300 × 200 and 13 px of bleed (12.5 rounded up); 9x6 at 33 dpi: 297 × 198 and 9 px.
    answers[1].answer.resolve(rgb(326, 226));
    await flushPromises();
    expect(printWidth(page)).toBe(326);
    answers[0].answer.resolve(rgb(315, 216)); // for choices no longer there
    await flushPromises();
    expect(printWidth(page)).toBe(326);
    const trim = page.wrapper.get('.print-lines .trim-line');
    expect([trim.attributes('x'), trim.attributes('y'), trim.attributes('width'), trim.attributes('height')]).toEqual([
      '13', '13', '300', '200',
    ]);
    // 1/8 in at 50 dpi: 6 px inside the trim.
    expect(page.wrapper.get('.print-lines .safe-line').attributes('x')).toBe('19');
    expect(exists(page, '.source-canvas')).toBe(true);

    await innerList(page).trigger('focusin');
    await flushPromises();
    expect(printWidth(page)).toBeUndefined();
  });

  test('proof colours: the condition and intent go with the request, the marks are drawn and their shares shown', async () => {
    const asked: Record<string, unknown>[] = [];
    page = await mountApp({
      get_image_dimensions: () => small,
      load_image_preview_bytes: () => previewBytes(3, 2),
      load_image_with_bleed_bytes: (args) => {
        asked.push(args);
        if (!args.proofColours) return rgb(326, 226);
        // The proofed RGB, then a mark a pixel: the first 100 out of gamut, the next 10 over the ink limit too.
        const pixels = 326 * 226;
        const bytes = new Uint8Array(pixels * 4);
        bytes.fill(1, pixels * 3, pixels * 3 + 100);
        bytes.fill(3, pixels * 3 + 100, pixels * 3 + 110);
        return bytes.buffer;
      },
    });
    await dropAndLoad(page, '/small.png');
    await choose(outerList(page), '6x4"');
    await settle();
    expect(asked.pop()).not.toHaveProperty('proofColours');
    expect(exists(page, '#proofColours')).toBe(false); // only with print colour
    await choose(page.wrapper.get('#printOutput'), 'PDF/X-1a (CMYK)');
    await choose(page.wrapper.get('#outputCondition'), 'SWOP');
    await choose(page.wrapper.get('#proofColours'), 'On');
    await settle();
    await flushPromises();
    expect(asked.pop()).toMatchObject({ proofColours: true, outputCondition: 'swop', intent: 'relative', printOutput: 'pdfx1a' });
    expect(printWidth(page)).toBe(326);
    expect(exists(page, '.print-proof')).toBe(true);
    expect(text(page, '.proof-gamut')).toBe(`Out of gamut: ${((110 / (326 * 226)) * 100).toFixed(1)} % of the print`);
    expect(text(page, '.proof-ink')).toBe(`Over the ink limit: ${((10 / (326 * 226)) * 100).toFixed(1)} %`);
    // Back to the picture as it is: no proof asked, none drawn.
    await choose(page.wrapper.get('#printOutput'), 'RGB (as the picture is)');
    await settle();
    await flushPromises();
    expect(asked.pop()).not.toHaveProperty('proofColours');
    expect(exists(page, '.print-proof')).toBe(false);
  });

  test('an answer of the wrong length or a failure shows no print and no message', async () => {
    let answer: () => Promise<ArrayBuffer> = () => Promise.resolve(rgb(10, 10));
    page = await mountApp({
      get_image_dimensions: () => small,
      load_image_preview_bytes: () => previewBytes(3, 2),
      load_image_with_bleed_bytes: () => answer(),
    });
    await dropAndLoad(page, '/small.png');
    await choose(outerList(page), '6x4"');
    await settle();
    await flushPromises();
    expect(printWidth(page)).toBeUndefined();
    answer = () => Promise.reject({ kind: 'io', message: 'gone' });
    await choose(outerList(page), '9x6"');
    await settle();
    await flushPromises();
    expect(printWidth(page)).toBeUndefined();
    expect(exists(page, '.error-block')).toBe(false);

    // The fill chosen goes with the request, as it goes with the save.
    const asked: Record<string, unknown>[] = [];
    page.commands.load_image_with_bleed_bytes = (args) => {
      asked.push(args);
      return rgb(315, 216);
    };
    const { useFillChoice } = await import('../../src/composables/useFillChoice');
    useFillChoice().mode.value = 'mirror';
    await settle();
    await flushPromises();
    expect(asked.map((args) => args.fill)).toEqual(['mirror']);
    expect(printWidth(page)).toBe(315);
    // So do the output options, as the save sends them.
    await choose(page.wrapper.get('#cropMarks'), 'Off');
    await settle();
    await flushPromises();
    expect(asked[1]).toMatchObject({ path: '/small.png', cropMarks: false, fill: 'mirror', fit: 'keep' });
  });

  test('a large print is asked at screen size and drawn at the print\'s; dimmed and marked busy while the next is made', async () => {
    const answers: { args: Record<string, unknown>; answer: ReturnType<typeof deferred<ArrayBuffer>> }[] = [];
    page = await mountApp({
      get_image_dimensions: () => ({ original_width: 6000, original_height: 4000, width: 6, height: 4 }),
      load_image_preview_bytes: () => previewBytes(6, 4),
      load_image_with_bleed_bytes: (args) => {
        const answer = deferred<ArrayBuffer>();
        answers.push({ args, answer });
        return answer.promise;
      },
    });
    await dropAndLoad(page, '/big.jpg');
    await choose(outerList(page), '6x4"');
    await settle();
    // 6x4 at 300 dpi with 0.25 in: 1950 × 1350, asked at 1200 × 831.
    expect(answers[0].args).toMatchObject({ previewWidth: 1200, previewHeight: 831 });
    answers[0].answer.resolve(rgb(1200, 831));
    await flushPromises();
    expect(printWidth(page)).toBe(1200);
    // The lines stay in the print's own pixels.
    expect(page.wrapper.get('.print-lines').attributes('viewBox')).toBe('0 0 1950 1350');
    expect(page.wrapper.get('.print-lines .trim-line').attributes('x')).toBe('75');
    expect(exists(page, '.print-preview.stale')).toBe(false);
    expect(exists(page, '.print-busy')).toBe(false);

    await choose(outerList(page), '9x6"');
    // The old print stays, dimmed, with a busy line, until the new one comes.
    expect(exists(page, '.print-preview.stale')).toBe(true);
    expect(text(page, '.print-busy')).toBe('Updating the preview…');
    expect(page.wrapper.get('.print-busy').attributes('role')).toBe('status');
    await settle();
    answers[1].answer.resolve(rgb(...([answers[1].args.previewWidth, answers[1].args.previewHeight] as [number, number])));
    await flushPromises();
    expect(exists(page, '.print-preview.stale')).toBe(false);
    expect(exists(page, '.print-busy')).toBe(false);
  });

  test('shows the print of the panel last changed, named in the legend, even when no field took the focus', async () => {
    const answer = (args: Record<string, unknown>) => rgb(args.previewWidth as number, args.previewHeight as number);
    page = await mountApp({
      get_image_dimensions: () => ({ original_width: 3000, original_height: 2000, width: 6, height: 4 }),
      load_image_preview_bytes: () => previewBytes(6, 4),
      load_image_with_bleed_bytes: answer,
      load_image_with_inner_bleed_bytes: answer,
    });
    const legend = () => page!.wrapper.get('.print-legend .print-source').text();
    const viewBox = () => page!.wrapper.get('.print-lines').attributes('viewBox');
    await dropAndLoad(page, '/photo.jpg');
    await choose(outerList(page), '6x4"');
    await settle();
    await flushPromises();
    expect(legend()).toBe('Print of the inches panel: 1950 × 1350 px at 300 dpi');

    // Changes made in the pixels panel by script, with the focus left where it was.
    await choose(innerList(page), '2700x1800');
    await choose(page.wrapper.get('#innerBleedSection #approximateBleed'), '0.125"');
    await settle();
    await flushPromises();
    expect(legend()).toMatch(/^Print of the pixels panel: /);
    expect(viewBox()).not.toBe('0 0 1950 1350');
    expect(page.calls.at(-1)?.name).toBe('load_image_with_inner_bleed_bytes');

    // And back: a change of the inches panel's bleed shows its print again.
    await choose(page.wrapper.get('#outerBleedSection #bleed'), '0.5"');
    await settle();
    await flushPromises();
    expect(legend()).toBe('Print of the inches panel: 2100 × 1500 px at 300 dpi');
    expect(viewBox()).toBe('0 0 2100 1500');
  });

  test('the pixels panel shows its print too, from its saving command\'s arguments; the safe area follows the unit', async () => {
    const asked: { name: string; args: Record<string, unknown> }[] = [];
    page = await mountApp({
      get_image_dimensions: () => ({ original_width: 1200, original_height: 1200, width: 12, height: 12 }),
      load_image_preview_bytes: () => previewBytes(12, 12),
      load_image_with_inner_bleed_bytes: (args) => {
        asked.push({ name: 'inner', args });
        return rgb(args.previewWidth as number, args.previewHeight as number);
      },
      load_image_with_bleed_bytes: (args) => {
        asked.push({ name: 'outer', args });
        return rgb(args.previewWidth as number, args.previewHeight as number);
      },
    });
    await dropAndLoad(page, '/square.png');
    await page.wrapper.get(`#unitSwitch [data-unit="mm"]`).trigger('click');
    await innerList(page).trigger('focusin');
    await choose(innerList(page), '1748x2480 A5');
    await choose(page.wrapper.get('#innerBleedSection #approximateBleed'), '3 mm');
    await settle();
    await flushPromises();
    expect(asked.at(-1)).toEqual({
      name: 'inner',
      args: {
        sourcePath: '/square.png',
        // A5 is the trim: 36 px of bleed (3 mm rounded up) outside it, the picture cropped to fill.
        finalWidthPx: 1820,
        finalHeightPx: 2552,
        bleedUnit: 'mm',
        bleedSize: 3,
        fit: 'crop',
        previewWidth: 856,
        previewHeight: 1200,
      },
    });
    expect(printWidth(page)).toBe(856);
    expect(page.wrapper.get('.print-lines').attributes('viewBox')).toBe('0 0 1820 2552');
    const trimLine = page.wrapper.get('.print-lines .trim-line');
    expect([trimLine.attributes('x'), trimLine.attributes('width'), trimLine.attributes('height')]).toEqual(['36', '1748', '2480']);
    // 3 mm at 300 dpi: 35 px inside the trim.
    const trimX = Number(page.wrapper.get('.print-lines .trim-line').attributes('x'));
    expect(Number(page.wrapper.get('.print-lines .safe-line').attributes('x'))).toBe(trimX + 35);
    expect(page.wrapper.get('.print-legend').text()).toContain('Safe area: 3 mm inside the trim');

    await page.wrapper.get(`#unitSwitch [data-unit="in"]`).trigger('click');
    await settle();
    await flushPromises();
    // 1/8 in at 300 dpi: 38 px (37.5 rounded).
    const inchTrimX = Number(page.wrapper.get('.print-lines .trim-line').attributes('x'));
    expect(Number(page.wrapper.get('.print-lines .safe-line').attributes('x'))).toBe(inchTrimX + 38);
    expect(page.wrapper.get('.print-legend').text()).toContain('Safe area: 1/8 in inside the trim');
    sessionStorage.clear();
  });

  test('at 100 % the part in view is the print\'s own pixels, asked again as the view pans; a stale answer is dropped', async () => {
    const regions: { args: Record<string, unknown>; answer: ReturnType<typeof deferred<ArrayBuffer>> }[] = [];
    page = await mountApp({
      get_image_dimensions: () => ({ original_width: 6000, original_height: 4000, width: 6, height: 4 }),
      load_image_preview_bytes: () => previewBytes(6, 4),
      load_image_with_bleed_bytes: (args) => {
        if (args.previewWidth !== undefined) return rgb(args.previewWidth as number, args.previewHeight as number);
        const answer = deferred<ArrayBuffer>();
        regions.push({ args, answer });
        return answer.promise;
      },
    });
    await dropAndLoad(page, '/big.jpg');
    await choose(outerList(page), '6x4"');
    await settle();
    await flushPromises();
    const viewport = page.wrapper.get('.print-viewport').element as HTMLElement;
    Object.defineProperty(viewport, 'clientWidth', { configurable: true, value: 400 });
    Object.defineProperty(viewport, 'clientHeight', { configurable: true, value: 300 });
    const zoomButton = (label: string) => page!.wrapper.findAll('.print-zoom button').find((b) => b.text() === label)!;
    // Fitted, the screen-sized print is not enlarged: nothing is asked.
    await settle();
    expect(regions).toHaveLength(0);

    await zoomButton('100 %').trigger('click');
    await settle();
    // The print's own arguments, without the preview size, for the view and half of it around: 1950 × 1350 at 1:1.
    expect(regions).toHaveLength(1);
    expect(regions[0].args).toMatchObject({ path: '/big.jpg', regionX: 0, regionY: 0, regionWidth: 600, regionHeight: 450 });
    expect(regions[0].args).not.toHaveProperty('previewWidth');

    // Panned within the part asked: nothing more. Far away: the new part, and the first answer, come late, is dropped.
    viewport.scrollLeft = 100;
    await page.wrapper.get('.print-viewport').trigger('scroll');
    await settle();
    expect(regions).toHaveLength(1);
    regions[0].answer.resolve(rgb(600, 450));
    await flushPromises();
    const region = () => page!.wrapper.find('.print-region');
    expect(region().attributes('data-region')).toBe('0,0,600,450');
    expect(region().attributes('style')).toContain('width: 600px');

    viewport.scrollLeft = 1400;
    viewport.scrollTop = 900;
    await page.wrapper.get('.print-viewport').trigger('scroll');
    await settle();
    expect(regions).toHaveLength(2);
    expect(regions[1].args).toMatchObject({ regionX: 1200, regionY: 750, regionWidth: 750, regionHeight: 600 });
    viewport.scrollLeft = 0;
    viewport.scrollTop = 0;
    await page.wrapper.get('.print-viewport').trigger('scroll');
    await settle();
    regions[1].answer.resolve(rgb(750, 600));
    await flushPromises();
    // The part of the far view is not what is in view now; the first part still is, and stays.
    expect(region().attributes('data-region')).toBe('0,0,600,450');

    // Fit again: the screen-sized print alone.
    await zoomButton('Fit').trigger('click');
    await flushPromises();
    expect(region().exists()).toBe(false);
  });
});

describe('the user guide', () => {
  test('shows the bundled guide over the page; Escape and Close return to it', async () => {
    page = await pageWithImage();
    const { fileActions } = await import('../../src/composables/useKeyboardCommands');
    fileActions.guide();
    await flushPromises();
    const frame = page.wrapper.get('.guide-view iframe');
    expect(frame.attributes('src')).toBe('/documentation.html');
    expect(page.wrapper.get('.guide-view').attributes('role')).toBe('dialog');
    await page.wrapper.get('.guide-view').trigger('keydown', { key: 'Escape' });
    expect(exists(page, '.guide-view')).toBe(false);
    fileActions.guide();
    await flushPromises();
    await page.wrapper.get('.guide-close').trigger('click');
    expect(exists(page, '.guide-view')).toBe(false);
    // Nothing went out to open it.
    expect(page.calls.filter((c) => c.name.startsWith('plugin:opener'))).toEqual([]);
  });

  test('the licence shows the same way, from the text carried in the program, in place of the guide', async () => {
    page = await pageWithImage();
    const { fileActions } = await import('../../src/composables/useKeyboardCommands');
    fileActions.guide();
    fileActions.licence();
    await flushPromises();
    expect(page.wrapper.findAll('.guide-view')).toHaveLength(1);
    expect(text(page, '.guide-view h2')).toBe('License');
    expect(page.wrapper.get('.guide-view iframe').attributes('src')).toBe('/licence.txt');
    await page.wrapper.get('.guide-view').trigger('keydown', { key: 'Escape' });
    expect(exists(page, '.guide-view')).toBe(false);
    expect(page.calls.filter((c) => c.name.startsWith('plugin:opener'))).toEqual([]);
  });
});

describe('choices remembered between runs', () => {
  const settingsCalls = (target: MountedPage, name: string) => target.calls.filter((c) => c.name === name);
  const rest = () => new Promise((resolve) => setTimeout(resolve, 500));
  const remembered = {
    unit: 'mm',
    outer: { size: { id: 'product:a5', width: 210, height: 148, unit: 'mm', product: 'a5' }, bleed: { mm: { choice: '5', custom: '' } }, fit: 'crop' },
    inner: { size: { id: 'custom', width: 1200, height: 900 }, fill: { mode: 'content' } },
    // Written before each panel had its own fill: it stands for a panel that names none.
    fill: { mode: 'mirror' },
    output: { jpegQuality: 'best', marks: false, printOutput: 'pdfx1a', outputCondition: 'swop', intent: 'perceptual', proof: true },
  };

  afterEach(() => sessionStorage.clear());

  test('the last run\'s choices come back with the first picture, and a change is written once the choices rest', async () => {
    page = await mountApp({
      'plugin:settings|load': () => ({ choices: remembered }),
      get_image_dimensions: () => details3x2,
      load_image_preview_bytes: () => previewBytes(30, 20),
    });
    await dropAndLoad(page);
    expect(page.wrapper.findAll('#fileDetails h3').map((h) => h.text())[0]).toBe('Choose Finish Size in Millimetres');
    expect(chosenText(outerList(page))).toContain('A5');
    expect(chosenText(page.wrapper.get('#outerBleedSection #bleed'))).toBe('5 mm');
    expect((page.wrapper.get('#customWidthPx').element as HTMLInputElement).value).toBe('1200');
    expect(chosenText(page.wrapper.get('#fill'))).toBe('Mirror');
    expect(chosenText(page.wrapper.get('#fillPx'))).toBe('Content-aware');
    expect(chosenText(page.wrapper.get('#jpegQuality'))).toBe('Best for print');
    expect(chosenText(page.wrapper.get('#cropMarks'))).toBe('Off');
    expect(chosenText(page.wrapper.get('#printOutput'))).toBe('PDF/X-1a (CMYK)');
    expect(chosenText(page.wrapper.get('#outputCondition'))).toBe('SWOP');
    expect(chosenText(page.wrapper.get('#intent'))).toBe('Perceptual');
    expect(chosenText(page.wrapper.get('#proofColours'))).toBe('On');
    // Restoring is not a change: nothing written yet.
    await rest();
    expect(settingsCalls(page, 'plugin:settings|save')).toEqual([]);

    await choose(page.wrapper.get('#outerBleedSection #bleed'), '2 mm');
    await choose(page.wrapper.get('#cropMarks'), 'On');
    expect(settingsCalls(page, 'plugin:settings|save')).toEqual([]);
    await rest();
    const saves = settingsCalls(page, 'plugin:settings|save');
    expect(saves).toHaveLength(1);
    const choices = (saves[0].args as { choices: any }).choices;
    expect(choices.outer.bleed.mm).toEqual({ choice: '2', custom: '' });
    expect(choices.output).toEqual({
      jpegQuality: 'best', marks: true, printOutput: 'pdfx1a', outputCondition: 'swop', intent: 'perceptual', proof: true,
    });
    expect(choices.outer.size).toMatchObject({ id: 'product:a5', product: 'a5' });
    expect(choices.inner.size).toEqual({ id: 'custom', width: 1200, height: 900 });
    expect(choices.outer.fill.mode).toBe('mirror');
    expect(choices.inner.fill.mode).toBe('content');
    expect(choices).not.toHaveProperty('fill');
  });

  test('a damaged settings file set aside at the start is said once in the window, until dismissed', async () => {
    const notice = 'The settings file /home/me/.config/orlavo/settings.json is not JSON; it was set aside as /home/me/.config/orlavo/settings.json.damaged-20270104T090000Z and the defaults are used';
    page = await mountApp({ 'plugin:settings|load': () => ({ choices: {}, notice }) });
    await flushPromises();
    expect(text(page, '#settingsNotice')).toBe(`${notice} Dismiss`);
    expect(page.wrapper.get('#settingsNotice').attributes('role')).toBe('status');
    expect(page.wrapper.findAll('#settingsNotice')).toHaveLength(1);
    await page.wrapper.get('#settingsNotice .notice-dismiss').trigger('click');
    expect(exists(page, '#settingsNotice')).toBe(false);
    page.wrapper.unmount();
    page = await mountApp({ 'plugin:settings|load': () => ({ choices: {} }) });
    await flushPromises();
    expect(exists(page, '#settingsNotice')).toBe(false);
  });

  test('choices that fail their check, or none at all, leave the defaults', async () => {
    for (const answer of [null, { choices: { unit: 'cm', outer: 'A5', output: { marks: 'off' } } }, { choices: [1] }]) {
      page = await mountApp({
        'plugin:settings|load': () => answer,
        get_image_dimensions: () => details3x2,
        load_image_preview_bytes: () => previewBytes(30, 20),
      });
      await dropAndLoad(page);
      expect(page.wrapper.findAll('#fileDetails h3').map((h) => h.text())[0]).toBe('Choose Finish Size in Inches');
      expect(chosenText(page.wrapper.get('#outerBleedSection #bleed'))).toBe('0.25"');
      expect(chosenText(page.wrapper.get('#cropMarks'))).toBe('On');
      page.wrapper.unmount();
      page = undefined;
    }
  });

  test('a settings file that cannot be read or written does not stop the page', async () => {
    page = await mountApp({
      'plugin:settings|load': () => Promise.reject({ kind: 'general', message: 'no settings' }),
      'plugin:settings|save': () => Promise.reject({ kind: 'io', message: 'Read-only file system (os error 30)' }),
      get_image_dimensions: () => details3x2,
      load_image_preview_bytes: () => previewBytes(30, 20),
    });
    await dropAndLoad(page);
    await choose(outerList(page), '6x4"');
    await rest();
    expect(settingsCalls(page, 'plugin:settings|save')).toHaveLength(1);
    expect(line(page, '#outerBleedSection', 'OUTPUT WIDTH (PX):')).toBe('OUTPUT WIDTH (PX): 1950');
    expect(exists(page, '[role="alert"]')).toBe(false);
  });
});

describe("a printer's own profile", () => {
  const press = { path: '/home/me/profiles/Press 2027.icc', description: 'Press 2027 coated, 300 %', totalInk: 298 };
  const refusal = { kind: 'img', message: "The profile sRGB.icc is a display profile, not a printer's output profile" };
  const rest = () => new Promise((resolve) => setTimeout(resolve, 500));
  const conditionList = (target: MountedPage) => target.wrapper.get('#outputCondition');
  const entries = (target: MountedPage) => conditionList(target).findAll('option').map((o) => o.text());
  const lastSave = (target: MountedPage) => target.calls.filter((c) => c.name === 'download_image_with_bleed').pop()?.args;

  async function pdfxPage(commands: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
    page = await mountApp({
      get_image_dimensions: () => details3x2,
      load_image_preview_bytes: () => previewBytes(30, 20),
      download_image_with_bleed: () => ({ message: 'Image saved.', file_path: '/out/a.pdf' }),
      ...commands,
    });
    await dropAndLoad(page);
    await choose(outerList(page), '6x4"');
    await choose(page.wrapper.get('#printOutput'), 'PDF/X-4');
    return page;
  }

  async function save(target: MountedPage) {
    await outerButton(target).trigger('click');
    await flushPromises();
    return lastSave(target);
  }

  test('the dialog: dismissed or refused, the condition before stays (the refusal said); accepted, the profile is the condition', async () => {
    const answers: unknown[] = [{ kind: 'userCancelled' }, refusal, press];
    page = await pdfxPage({
      choose_printer_profile: () => {
        const answer = answers.shift();
        return answer === press ? answer : Promise.reject(answer);
      },
    });
    await choose(conditionList(page), 'GRACoL');
    expect(entries(page)).toEqual(['FOGRA39', 'GRACoL', 'SWOP', "My printer's profile…"]);

    await choose(conditionList(page), "My printer's profile…");
    await flushPromises();
    expect(chosenText(conditionList(page))).toBe('GRACoL');
    expect(exists(page, '#profileRefusal')).toBe(false);

    await choose(conditionList(page), "My printer's profile…");
    await flushPromises();
    expect(chosenText(conditionList(page))).toBe('GRACoL');
    expect(text(page, '#profileRefusal')).toBe(`Error: ${refusal.message}`);
    expect(page.wrapper.get('#profileRefusal').attributes('role')).toBe('alert');
    expect(await save(page)).toMatchObject({ printOutput: 'pdfx4', outputCondition: 'gracol' });

    await choose(conditionList(page), "My printer's profile…");
    await flushPromises();
    expect(exists(page, '#profileRefusal')).toBe(false);
    expect(chosenText(conditionList(page))).toBe(press.description);
    expect(await save(page)).toMatchObject({ printOutput: 'pdfx4', outputCondition: press.path, intent: 'relative' });
    expect(page.calls.filter((c) => c.name === 'choose_printer_profile')).toHaveLength(3);

    // Another condition and back: the profile stays offered by its description.
    await choose(conditionList(page), 'SWOP');
    expect(await save(page)).toMatchObject({ outputCondition: 'swop' });
    await choose(conditionList(page), press.description);
    expect(await save(page)).toMatchObject({ outputCondition: press.path });
  });

  test('the proof colours preview asks for the print through the printer\'s profile', async () => {
    const asked: Record<string, unknown>[] = [];
    page = await pdfxPage({
      choose_printer_profile: () => press,
      load_image_with_bleed_bytes: (args) => {
        asked.push(args);
        return new ArrayBuffer(0);
      },
    });
    await choose(page.wrapper.get('#proofColours'), 'On');
    await choose(conditionList(page), "My printer's profile…");
    await flushPromises();
    await rest();
    expect(asked.pop()).toMatchObject({ proofColours: true, outputCondition: press.path });
  });

  test('remembered: a profile that still passes is the condition again; one that no longer does is said once and forgotten', async () => {
    const settings = { choices: { output: { printOutput: 'pdfx1a', outputCondition: 'printer', printerProfile: press.path } } };
    let checks = 0;
    page = await mountApp({
      'plugin:settings|load': () => settings,
      check_printer_profile: (args) => (checks++, args.path === press.path ? press : Promise.reject(refusal)),
      get_image_dimensions: () => details3x2,
      load_image_preview_bytes: () => previewBytes(30, 20),
      download_image_with_bleed: () => ({ message: 'Image saved.', file_path: '/out/a.pdf' }),
    });
    await dropAndLoad(page);
    expect(checks).toBe(1);
    expect(chosenText(conditionList(page))).toBe(press.description);
    expect(exists(page, '#settingsNotice')).toBe(false);
    await choose(outerList(page), '6x4"');
    expect(await save(page)).toMatchObject({ printOutput: 'pdfx1a', outputCondition: press.path });
    await choose(page.wrapper.get('#intent'), 'Perceptual');
    await rest();
    const kept = page.calls.filter((c) => c.name === 'plugin:settings|save').pop()?.args as { choices: any };
    expect(kept.choices.output).toMatchObject({ outputCondition: 'printer', printerProfile: press.path });
    page.wrapper.unmount();

    // The file has changed since: the default condition, said once.
    const failing = { choices: { output: { printOutput: 'pdfx1a', outputCondition: 'printer', printerProfile: '/gone/press.icc' } } };
    page = await mountApp({
      'plugin:settings|load': () => failing,
      check_printer_profile: () => Promise.reject({ kind: 'io', message: 'The profile press.icc cannot be read: No such file or directory (os error 2)' }),
      get_image_dimensions: () => details3x2,
      load_image_preview_bytes: () => previewBytes(30, 20),
    });
    await dropAndLoad(page);
    expect(text(page, '#settingsNotice')).toContain('The printer\'s profile /gone/press.icc remembered from the last run cannot be used');
    expect(text(page, '#settingsNotice')).toContain('No such file or directory');
    expect(chosenText(conditionList(page))).toBe('FOGRA39');
    expect(entries(page)).not.toContain(press.description);
    // Written again at once without it, so the next run neither checks it nor says it again.
    const rewritten = page.calls.filter((c) => c.name === 'plugin:settings|save');
    expect(rewritten).toHaveLength(1);
    const output = (rewritten[0].args as { choices: any }).choices.output;
    expect(output).toMatchObject({ printOutput: 'pdfx1a', outputCondition: 'fogra39' });
    expect(output).not.toHaveProperty('printerProfile');
  });
});
