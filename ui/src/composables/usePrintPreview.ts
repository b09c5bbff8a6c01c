// The print as it will be written, for the left column: once the inches
// panel is in use and its choices make a file, the native side composes the
// output (bleed fill and marks, the saving command's own result) and the page
// shows it with the trim, the bleed edge and the safe area drawn over it.
// Choices that change quickly make one request after they settle; an answer
// to choices that have changed since is dropped.

import { computed, ref, watch, type Ref } from 'vue';
import { invoke, outerBleedArguments, releaseBytes } from '../native';
import { outerPrint, type PrintPlan } from '../sizes';
import { useFillChoice } from './useFillChoice';
import type { Panel } from './usePageStatus';
import type { SizeChoices } from './useSizeChoices';

/** How long the choices must rest before the preview is asked for. */
export const previewSettleMs = 60;

export interface PrintPreview {
  image: ImageData;
  plan: PrintPlan;
  /** performance.now() when it was handed to the view. */
  shownAt: number;
}

/** Three bytes a pixel to the four the canvas takes; undefined when the length is off. */
export function rgbToImageData(rgb: ArrayBuffer, width: number, height: number): ImageData | undefined {
  if (width === 0 || height === 0 || rgb.byteLength !== width * height * 3) return undefined;
  const from = new Uint8Array(rgb);
  const to = new Uint8ClampedArray(width * height * 4);
  for (let source = 0, target = 0; source < from.length; source += 3, target += 4) {
    to[target] = from[source];
    to[target + 1] = from[source + 1];
    to[target + 2] = from[source + 2];
    to[target + 3] = 255;
  }
  return new ImageData(to, width, height);
}

export function usePrintPreview(selectedPath: Readonly<Ref<string>>, sizes: SizeChoices, activePanel: Readonly<Ref<Panel>>) {
  const preview = ref<PrintPreview>();
  const waiting = ref(false);
  let generation = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const fill = useFillChoice().argument;

  /** What the inches panel would save now, or undefined when it would not. */
  const request = computed(() => {
    if (activePanel.value !== 'outer' || !sizes.imageWidth.value || !sizes.imageHeight.value) return undefined;
    const bleed = sizes.outerBleedValue.value;
    if (bleed === undefined) return undefined;
    const print = outerPrint(sizes.imageWidth.value, sizes.imageHeight.value, sizes.finishedSizeChoice.value, bleed, sizes.outerSettings.value);
    if (!print?.plan || print.failure !== undefined || print.plan.dpi === 0) return undefined;
    // The saving command's own arguments (the preview names the source `path`), the fill among them.
    const { sourcePath, ...choices } = outerBleedArguments(selectedPath.value, print.request, sizes.outputSettings.value);
    return {
      args: { path: sourcePath, ...choices, ...(fill.value === undefined ? {} : { fill: fill.value }) },
      plan: print.plan,
    };
  });

  async function ask(wanted: NonNullable<typeof request.value>, asked: number): Promise<void> {
    let rgb: ArrayBuffer;
    try {
      rgb = await invoke<ArrayBuffer>('load_image_with_bleed_bytes', wanted.args);
    } catch (failure) {
      if (asked === generation) waiting.value = false;
      console.error('the print preview failed', failure);
      return;
    }
    if (asked !== generation || !(rgb instanceof ArrayBuffer)) {
      if (rgb instanceof ArrayBuffer) releaseBytes(rgb);
      if (asked === generation) waiting.value = false;
      return;
    }
    const image = rgbToImageData(rgb, wanted.plan.outputWidth, wanted.plan.outputHeight);
    releaseBytes(rgb);
    waiting.value = false;
    if (!image) {
      console.warn(`print preview of ${rgb.byteLength} bytes does not fit the plan; not shown`);
      preview.value = undefined;
      return;
    }
    preview.value = { image, plan: wanted.plan, shownAt: performance.now() };
  }

  watch(
    request,
    (wanted) => {
      generation += 1;
      clearTimeout(timer);
      if (!wanted) {
        preview.value = undefined;
        waiting.value = false;
        return;
      }
      waiting.value = true;
      const asked = generation;
      timer = setTimeout(() => void ask(wanted, asked), previewSettleMs);
    },
    { deep: true },
  );

  /** A new picture: the old print goes at once. */
  function forget(): void {
    generation += 1;
    clearTimeout(timer);
    preview.value = undefined;
    waiting.value = false;
  }

  return { printPreview: preview, printPreviewWaiting: waiting, forgetPrintPreview: forget };
}
