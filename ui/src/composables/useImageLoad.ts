// The load sequence: a path from the open dialog or a drop, then the image's
// size and its preview pixels from the native side, both asked for at once;
// the size shows as soon as it is known, the pixels are painted one to one.
// A file that does not load leaves the picture before it as it was (its path,
// its numbers, its pixels) and says why in the picture's place.

import { nextTick, ref, type Ref } from 'vue';
import {
  addRecentFile,
  info,
  invoke,
  isCommandError,
  isPagedPath,
  pdfPages,
  releaseBytes,
  type ImageDetails,
  type ImageDetailsWithPixels,
  type PageSize,
} from '../native';
import type { PageStatus } from './usePageStatus';
import type { SizeChoices } from './useSizeChoices';

/**
 * The longest side the source is shown at: the column is a few hundred pixels
 * wide, so a large picture comes reduced (resampled as it is decoded) rather
 * than whole; its numbers are still the picture's own.
 */
export const sourcePreviewLongSide = 1600;

/** Where the preview shows; absent while the page shows the drop prompt. */
export interface PreviewSurface {
  clear(): void;
  paint(bitmap: ImageData): void;
}

/** A failure's text as the page shows it. */
function failureText(failure: unknown): string {
  if (isCommandError(failure)) return failure.message ?? '';
  if (typeof failure === 'string') return failure;
  return failure instanceof Error ? failure.message : String(failure);
}

export function useImageLoad(
  status: PageStatus,
  sizes: SizeChoices,
  preview: Readonly<Ref<PreviewSurface | null | undefined>>,
) {
  /** The path being shown: empty before the first, "Error" after a failed open dialog. */
  const selectedPath = ref('');
  /** The last file that did not load, and why; cleared once a picture loads. */
  const loadFailure = ref<{ path: string; message: string }>();
  /** The pages of the PDF shown, each with its own size; empty for a one-page document or any other source. */
  const pages = ref<PageSize[]>([]);

  async function chooseFile(): Promise<void> {
    let path: string;
    try {
      path = await invoke<string>('select_file');
    } catch (failure) {
      status.showFailure(failure, 'outer');
      if (!(isCommandError(failure) && failure.kind === 'userCancelled')) {
        selectedPath.value = 'Error';
        sizes.forgetSource();
      }
      return;
    }
    await loadPath(path);
  }

  function loadPath(path: string): Promise<void> {
    return loadImage(path);
  }

  /** Another page of the PDF shown: its picture and its own size, for the panels and the save. */
  function choosePage(page: number): Promise<void> {
    if (page === sizes.sourcePage.value || page < 1 || page > pages.value.length) return Promise.resolve();
    return loadImage(selectedPath.value, page);
  }

  async function loadImage(path: string, page = 1): Promise<void> {
    const before = {
      path: selectedPath.value,
      width: sizes.imageWidth.value,
      height: sizes.imageHeight.value,
      page: sizes.sourcePage.value,
      pages: pages.value,
    };
    selectedPath.value = path;
    resetForLoad();
    // Both asked at once: the native side decodes for each, side by side.
    const requested = performance.now();
    const asked = { path, previewLongSide: sourcePreviewLongSide, ...(page > 1 && { page }) };
    const sizing = invoke<ImageDetails>('get_image_dimensions', asked);
    const pixels = invoke<ArrayBuffer>('load_image_preview_bytes', asked);
    // A document's pages are listed once, when it is opened; a list that fails shows none.
    const listing = page === 1 && isPagedPath(path) ? pdfPages(path).catch(() => []) : undefined;
    // When the size fails, that failure is the one shown; the pixels' outcome no longer matters.
    pixels.catch(() => undefined);
    try {
      const details = await sizing;
      console.log('image details', details);
      sizes.sourcePage.value = page;
      if (page === 1) {
        const listed = listing ? await listing : [];
        pages.value = listed.length > 1 ? listed : [];
      }
      await applyImageDetails(details);
      const rgba = await pixels;
      console.log(`preview bytes: ${rgba.byteLength} in ${Math.round(performance.now() - requested)} ms`);
      status.showLoadingOverlay.value = false;
      await applyImageDetails({ ...details, rgba });
      // The canvas holds the picture now: the bytes' memory goes back at once.
      releaseBytes(rgba);
      loadFailure.value = undefined;
      addRecentFile(path).catch((failure) => console.error('recent files not told', failure));
    } catch (failure) {
      console.error('loading the image failed', failure);
      loadFailure.value = { path, message: failureText(failure) };
      // The picture before stays: its path, and its numbers where this file's size had come.
      selectedPath.value = before.path === 'Error' ? '' : before.path;
      sizes.sourcePage.value = before.page;
      pages.value = before.pages;
      if (before.width && before.height) sizes.setSourceSize(before.width, before.height);
      else sizes.forgetSource();
    } finally {
      status.showLoadingOverlay.value = false;
    }
  }

  function resetForLoad(): void {
    status.hideLines();
    status.showOverlay('Loading Image, Please Wait');
    // A new picture starts at the top of both columns, its path in sight.
    for (const column of document.querySelectorAll('#imagePreview, #fileDetails')) column.scrollTop = 0;
    status.formValidationError.value = '';
    status.successMessage.value = '';
  }

  async function applyImageDetails(details: ImageDetails | ImageDetailsWithPixels): Promise<void> {
    const { print_width_inches: printWidth, print_height_inches: printHeight } = details;
    sizes.setSourceSize(
      details.original_width,
      details.original_height,
      printWidth && printHeight ? { width: printWidth, height: printHeight } : undefined,
    );
    if ('rgba' in details) await paintPreview(details);
  }

  /** Paints the RGBA bytes one pixel to one canvas pixel; nothing when the length is off. */
  async function paintPreview({ width, height, rgba }: ImageDetailsWithPixels): Promise<void> {
    info('starting Uint8ClampedArray creation').catch((failure) => console.error('log failed', failure));
    if (width === 0 || height === 0 || rgba.byteLength !== width * height * 4) {
      console.warn(`preview of ${width} x ${height} has ${rgba.byteLength} bytes; not painted`);
      // The picture before is not this one.
      preview.value?.clear();
      return;
    }
    const bitmap = new ImageData(new Uint8ClampedArray(rgba), width, height);
    await nextTick();
    preview.value?.paint(bitmap);
  }

  return { selectedPath, loadFailure, pages, chooseFile, loadPath, choosePage };
}
