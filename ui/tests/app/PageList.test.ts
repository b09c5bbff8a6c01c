// @vitest-environment happy-dom
// The page list of a PDF source: shown for more than one page, each page's
// own size; a chosen page is what the panels, the previews and the save read.
import { flushPromises } from '@vue/test-utils';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { mountApp, previewBytes, type MountedPage } from './mountApp';

vi.mock('../../src/native/transport', () => ({
  invokeBase: 'orlavo://localhost/__invoke/',
  invoke: vi.fn(),
  releaseBytes: vi.fn(),
}));

const document = '/home/me/flyer.pdf';
// Page 1: 4 × 6 in; page 2: 5 × 3 in (their pixels at 300 dpi).
const pageSizes = [
  { width_inches: 4, height_inches: 6 },
  { width_inches: 5, height_inches: 3 },
];
const detailsOf = (page: number) => {
  const { width_inches: w, height_inches: h } = pageSizes[page - 1];
  return { original_width: w * 300, original_height: h * 300, width: w * 10, height: h * 10, print_width_inches: w, print_height_inches: h };
};

let page: MountedPage | undefined;

afterEach(() => {
  page?.wrapper.unmount();
  page = undefined;
  vi.restoreAllMocks();
});

async function pageWithDocument(pages = pageSizes) {
  const pageOf = (args: Record<string, unknown>) => (typeof args.page === 'number' ? args.page : 1);
  page = await mountApp({
    get_pdf_pages: () => ({ pages }),
    get_image_dimensions: (args) => detailsOf(pageOf(args)),
    load_image_preview_bytes: (args) => {
      const details = detailsOf(pageOf(args));
      return previewBytes(details.width, details.height);
    },
    download_image_with_bleed: () => ({ message: 'Image saved.', file_path: '/out/flyer.png' }),
  });
  await page.emit('drag-drop', { paths: [document], position: { x: 10, y: 10 } });
  await flushPromises();
  return page;
}

const entries = (target: MountedPage) => target.wrapper.findAll('#pageList button').map((b) => b.text());
const inputValue = (target: MountedPage, selector: string) =>
  (target.wrapper.get(selector).element as HTMLInputElement).value;
const argsOf = (target: MountedPage, name: string) => target.calls.filter((c) => c.name === name).map((c) => c.args);

describe('the page list', () => {
  test('lists every page with its size, and a chosen page reloads the picture, the panels and the save', async () => {
    page = await pageWithDocument();
    expect(entries(page)).toEqual(['Page 1 of 2 · 4 × 6 in', 'Page 2 of 2 · 5 × 3 in']);
    expect(page.wrapper.get('#pageList [data-page="1"]').attributes('aria-current')).toBe('page');
    expect(inputValue(page, '#finishedWidth')).toBe('4');
    // The first page is asked for as the document itself.
    expect(argsOf(page, 'get_image_dimensions')).toEqual([{ path: document, previewLongSide: 1600 }]);

    await page.wrapper.get('#pageList [data-page="2"]').trigger('click');
    await flushPromises();
    expect(argsOf(page, 'get_image_dimensions')[1]).toEqual({ path: document, previewLongSide: 1600, page: 2 });
    expect(argsOf(page, 'load_image_preview_bytes')[1]).toEqual({ path: document, previewLongSide: 1600, page: 2 });
    expect(page.wrapper.get('#fileDetails').text()).toContain('SOURCE IMAGE WIDTH (PX): 1500');
    expect(inputValue(page, '#finishedWidth')).toBe('5');
    expect(inputValue(page, '#finishedHeight')).toBe('3');
    expect(page.wrapper.get('#pageList [data-page="2"]').attributes('aria-current')).toBe('page');
    // Listed once, when the document was opened.
    expect(argsOf(page, 'get_pdf_pages')).toEqual([{ path: document }]);

    await page.wrapper.get('#outerBleedSection .panel-foot > .full-button').trigger('click');
    await flushPromises();
    expect(argsOf(page, 'download_image_with_bleed')[0]).toMatchObject({ sourcePath: document, page: 2 });

    // Another file starts at its first page again, without a list.
    page.commands.get_image_dimensions = () => ({ original_width: 30, original_height: 20, width: 30, height: 20 });
    page.commands.load_image_preview_bytes = () => previewBytes(30, 20);
    await page.emit('drag-drop', { paths: ['/home/me/photo.jpg'], position: { x: 10, y: 10 } });
    await flushPromises();
    expect(page.wrapper.find('#pageList').exists()).toBe(false);
    await page.wrapper.get('#outerBleedSection .panel-foot > .full-button').trigger('click');
    await flushPromises();
    expect(argsOf(page, 'download_image_with_bleed')[1]).not.toHaveProperty('page');
  });

  test('a document of one page shows no list, and one whose list fails still opens', async () => {
    page = await pageWithDocument([pageSizes[0]]);
    expect(page.wrapper.find('#pageList').exists()).toBe(false);
    expect(inputValue(page, '#finishedWidth')).toBe('4');
    page.wrapper.unmount();

    page = await mountApp({
      get_pdf_pages: () => Promise.reject({ kind: 'img', message: 'The PDF document could not be read' }),
      get_image_dimensions: () => detailsOf(1),
      load_image_preview_bytes: () => previewBytes(40, 60),
    });
    await page.emit('drag-drop', { paths: [document], position: { x: 10, y: 10 } });
    await flushPromises();
    expect(page.wrapper.find('#pageList').exists()).toBe(false);
    expect(page.wrapper.get('#fileDetails').text()).toContain('SOURCE IMAGE WIDTH (PX): 1200');
  });

  test('a page that does not load leaves the page shown before, chosen in the list', async () => {
    page = await pageWithDocument();
    page.commands.get_image_dimensions = () => Promise.reject({ kind: 'img', message: 'The PDF page could not be copied' });
    await page.wrapper.get('#pageList [data-page="2"]').trigger('click');
    await flushPromises();
    expect(page.wrapper.text()).toContain('The PDF page could not be copied');
    expect(page.wrapper.get('#pageList [data-page="1"]').attributes('aria-current')).toBe('page');
    expect(entries(page)).toHaveLength(2);
  });
});
