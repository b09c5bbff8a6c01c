// The load sequence: a path from the open dialog or a drop, then the image's
// size and its preview pixels from the native side, both asked for at once;
// the size shows as soon as it is known, the pixels are painted one to one.

import { nextTick, ref, type Ref } from 'vue';
import {
  addRecentFile,
  info,
  invoke,
  isCommandError,
  releaseBytes,
  type ImageDetails,
  type ImageDetailsWithPixels,
} from '../native';
import type { PageStatus } from './usePageStatus';
import type { SizeChoices } from './useSizeChoices';

/** Where the preview shows; absent while the page shows the drop prompt. */
export interface PreviewSurface {
  clear(): void;
  paint(bitmap: ImageData): void;
}

export function useImageLoad(
  status: PageStatus,
  sizes: SizeChoices,
  preview: Readonly<Ref<PreviewSurface | null | undefined>>,
) {
  /** The path being shown: empty before the first, "Error" after a failed open dialog. */
  const selectedPath = ref('');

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
    selectedPath.value = path;
    return loadSelectedImage();
  }

  async function loadSelectedImage(): Promise<void> {
    resetForLoad();
    const path = selectedPath.value;
    // Both asked at once: the native side decodes for each, side by side.
    const requested = performance.now();
    const sizing = invoke<ImageDetails>('get_image_dimensions', { path });
    const pixels = invoke<ArrayBuffer>('load_image_preview_bytes', { path });
    // When the size fails, that failure is the one shown; the pixels' outcome no longer matters.
    pixels.catch(() => undefined);
    try {
      const details = await sizing;
      console.log('image details', details);
      await applyImageDetails(details);
      const rgba = await pixels;
      console.log(`preview bytes: ${rgba.byteLength} in ${Math.round(performance.now() - requested)} ms`);
      status.showLoadingOverlay.value = false;
      await applyImageDetails({ ...details, rgba });
      // The canvas holds the picture now: the bytes' memory goes back at once.
      releaseBytes(rgba);
      addRecentFile(path).catch((failure) => console.error('recent files not told', failure));
    } catch (failure) {
      console.error('loading the image failed', failure);
      // The numbers of the picture before are not this file's: they go, and with them the Download buttons.
      sizes.forgetSource();
      status.showFailure(failure, 'outer');
    } finally {
      status.showLoadingOverlay.value = false;
    }
  }

  function resetForLoad(): void {
    status.hideLines();
    status.showOverlay('Loading Image, Please Wait');
    preview.value?.clear();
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
      return;
    }
    const bitmap = new ImageData(new Uint8ClampedArray(rgba), width, height);
    await nextTick();
    preview.value?.paint(bitmap);
  }

  return { selectedPath, chooseFile, loadPath };
}
