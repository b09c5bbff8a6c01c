// The print's own pixels where the screen-sized print would be enlarged: when
// the preview is zoomed past the resolution it was composed at, the part in
// view (and a margin around it) is asked for at the print's resolution and
// drawn over the enlarged print. Panning asks again once the view rests and
// leaves the part showing has no more to show; an answer for a view or a print
// that has changed since is dropped.

import { onScopeDispose, ref, watch, type Ref } from 'vue';
import { isCommandError, loadPrintRegion, printRegionSideLimit, releaseBytes, type PrintRegion } from '../native';
import { proofToPreview, rgbToImageData, type PrintPreview } from './usePrintPreview';

/** How long the view must rest before its region is asked for. */
export const regionSettleMs = 120;

/** The view of the print: the viewport's scroll and size in screen pixels. */
export interface PrintView {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * The part of a print `printWidth` × `printHeight` in view at `scale` screen
 * pixels a print pixel (the print centred across a wider viewport), grown by
 * `margin` of the view's size on each side within `limit` a side, inside the
 * print; undefined when nothing is in view or the view alone passes the limit.
 */
export function visibleRegion(
  view: PrintView,
  scale: number,
  printWidth: number,
  printHeight: number,
  margin = 0.5,
  limit = printRegionSideLimit,
): PrintRegion | undefined {
  if (!(scale > 0) || printWidth < 1 || printHeight < 1) return undefined;
  const offset = Math.max(0, (view.width - printWidth * scale) / 2);
  const span = (start: number, length: number, whole: number) => {
    const from = Math.max(0, Math.floor(start / scale));
    const to = Math.min(whole, Math.ceil((start + length) / scale));
    if (to <= from || to - from > limit) return undefined;
    const grow = Math.floor(Math.min((to - from) * margin, (limit - (to - from)) / 2));
    const first = Math.max(0, from - grow);
    const last = Math.min(whole, to + grow);
    return { from: first, length: last - first };
  };
  const across = span(Math.max(0, view.left - offset), Math.min(view.width, printWidth * scale), printWidth);
  const down = span(view.top, view.height, printHeight);
  if (!across || !down) return undefined;
  return { x: across.from, y: down.from, width: across.length, height: down.length };
}

/** Whether `outer` holds every pixel of `inner`. */
export function regionHolds(outer: PrintRegion, inner: PrintRegion): boolean {
  return (
    inner.x >= outer.x &&
    inner.y >= outer.y &&
    inner.x + inner.width <= outer.x + outer.width &&
    inner.y + inner.height <= outer.y + outer.height
  );
}

/** A region of the print at its own resolution, as drawn. */
export interface ShownRegion {
  area: PrintRegion;
  image: ImageData;
  /** With proof colours: the marks, a byte a pixel. */
  marks?: Uint8Array;
  /** The print it is part of. */
  of: PrintPreview;
}

export function usePrintRegion(
  preview: Readonly<Ref<PrintPreview>>,
  scale: Readonly<Ref<number>>,
  zoomed: Readonly<Ref<boolean>>,
  viewport: Readonly<Ref<HTMLElement | null>>,
) {
  const region = ref<ShownRegion>();
  let generation = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  /** The part asked for last and its print, while its answer is on its way. */
  let pending: { area: PrintRegion; of: PrintPreview } | undefined;

  /** The part in view and its margin, where the screen-sized print is enlarged. */
  function wanted(): { area: PrintRegion; inView: PrintRegion } | undefined {
    const print = preview.value;
    const box = viewport.value;
    if (!print.made || !box || !zoomed.value) return undefined;
    const width = print.plan.outputWidth;
    if (scale.value * width <= print.image.width) return undefined;
    const view = { left: box.scrollLeft, top: box.scrollTop, width: box.clientWidth, height: box.clientHeight };
    const area = visibleRegion(view, scale.value, width, print.plan.outputHeight);
    const inView = visibleRegion(view, scale.value, width, print.plan.outputHeight, 0);
    return area && inView ? { area, inView } : undefined;
  }

  async function ask(print: PrintPreview, area: PrintRegion, asked: number): Promise<void> {
    const made = print.made;
    if (!made) return;
    let bytes: ArrayBuffer;
    pending = { area, of: print };
    try {
      bytes = await loadPrintRegion(made.command, made.args, area);
    } catch (failure) {
      if (asked === generation) pending = undefined;
      if (asked === generation && !(isCommandError(failure) && failure.kind === 'superseded')) {
        console.error('the print region failed', failure);
      }
      return;
    }
    if (!(bytes instanceof ArrayBuffer)) return;
    const proofed = made.proof ? proofToPreview(bytes, area.width, area.height) : undefined;
    const image = made.proof ? proofed?.image : rgbToImageData(bytes, area.width, area.height);
    const length = bytes.byteLength;
    releaseBytes(bytes);
    if (asked !== generation || print !== preview.value) return;
    pending = undefined;
    if (!image) {
      console.warn(`print region of ${length} bytes does not fit ${area.width} × ${area.height}; not shown`);
      return;
    }
    region.value = { area, image, ...(proofed && { marks: proofed.proof.marks }), of: print };
  }

  /** Asks for the part in view once the view rests, unless the region shown holds it. */
  function update(): void {
    clearTimeout(timer);
    const want = wanted();
    const print = preview.value;
    if (region.value && (region.value.of !== print || !want)) region.value = undefined;
    if (!want) {
      generation += 1;
      pending = undefined;
      return;
    }
    if (region.value && regionHolds(region.value.area, want.inView)) {
      // What is showing holds the view: an answer still on its way is for a view left.
      generation += 1;
      pending = undefined;
      return;
    }
    if (pending && pending.of === print && regionHolds(pending.area, want.inView)) return;
    generation += 1;
    const asked = generation;
    timer = setTimeout(() => void ask(print, want.area, asked), regionSettleMs);
  }

  watch([preview, scale, zoomed], update, { flush: 'post' });

  onScopeDispose(() => {
    generation += 1;
    clearTimeout(timer);
  });

  return { printRegion: region, updatePrintRegion: update };
}
