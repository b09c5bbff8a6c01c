// The print as it will be written, for the left column: once a panel is in
// use and its choices make a file, the native side composes the output at
// screen resolution (the same plan, bleed fill and marks as the saving
// command's file) and the page shows it with the trim, the bleed edge and the
// safe area drawn over it. Choices that change quickly make one request after
// they settle; an answer to choices that have changed since is dropped, and
// the native side gives up a request once a newer one arrives.

import { computed, onScopeDispose, ref, watch, type Ref } from 'vue';
import { innerBleedArguments, invoke, isCommandError, outerBleedArguments, releaseBytes } from '../native';
import { innerSizeLines, outerPrint, type LengthUnit, type PrintPlan } from '../sizes';
import { useFillChoice } from './useFillChoice';
import { useSheetChoice } from './useSheetChoice';
import type { Panel } from './usePageStatus';
import type { SizeChoices } from './useSizeChoices';

/** How long the choices must rest before the preview is asked for. */
export const previewSettleMs = 60;

/** The longer side of the print as the native side composes it for the screen, at most. */
export const previewLongSide = 1200;

/** The print's size scaled so its longer side is at most `longSide` (never enlarged, never a side of 0). */
export function previewSize(plan: Pick<PrintPlan, 'outputWidth' | 'outputHeight'>, longSide = previewLongSide) {
  const scale = Math.min(1, longSide / Math.max(plan.outputWidth, plan.outputHeight, 1));
  return {
    width: Math.max(1, Math.round(plan.outputWidth * scale)),
    height: Math.max(1, Math.round(plan.outputHeight * scale)),
  };
}

/** How far the safe area lies inside the trim, in print pixels: 1/8 in, or 3 mm in millimetres. */
export function safeAreaInset(dpi: number, unit: LengthUnit): number {
  return Math.round(unit === 'mm' ? (dpi * 3) / 25.4 : dpi / 8);
}

/** Proof colours: what the condition cannot print, a byte a pixel, and the share of the print each mark covers. */
export interface ProofMarks {
  marks: Uint8Array;
  gamutShare: number;
  inkShare: number;
}

/** The marks' bits, as the native side sets them. */
export const outOfGamut = 1;
export const overInk = 2;

export interface PrintPreview {
  /** The print at screen resolution: the plan's output scaled down. */
  image: ImageData;
  /** With proof colours: the image is the print as the condition renders it, and these its marks. */
  proof?: ProofMarks;
  plan: PrintPlan;
  /** The unit of the panel it was made for: the safe area follows it. */
  unit: LengthUnit;
  /** The panel it was made for. */
  panel: Panel;
  /** performance.now() when it was handed to the view. */
  shownAt: number;
  /** The command and arguments it was made with: a region of the print at its own resolution asks the same. */
  made?: { command: string; args: Record<string, unknown>; proof: boolean };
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

/**
 * A proofed print: the proofed RGB bytes, then one byte a pixel of marks;
 * undefined when the length is off.
 */
export function proofToPreview(bytes: ArrayBuffer, width: number, height: number): { image: ImageData; proof: ProofMarks } | undefined {
  const pixels = width * height;
  if (pixels === 0 || bytes.byteLength !== pixels * 4) return undefined;
  const image = rgbToImageData(bytes.slice(0, pixels * 3), width, height);
  if (!image) return undefined;
  const marks = new Uint8Array(bytes.slice(pixels * 3));
  let gamut = 0;
  let ink = 0;
  for (const mark of marks) {
    if (mark & outOfGamut) gamut += 1;
    if (mark & overInk) ink += 1;
  }
  return { image, proof: { marks, gamutShare: gamut / pixels, inkShare: ink / pixels } };
}

export function usePrintPreview(selectedPath: Readonly<Ref<string>>, sizes: SizeChoices, activePanel: Readonly<Ref<Panel>>) {
  const preview = ref<PrintPreview>();
  const waiting = ref(false);
  let generation = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const fills = { outer: useFillChoice('outer').argument, inner: useFillChoice('inner').argument };

  /** What the active panel would save now, or undefined when it would not. */
  const request = computed(() => {
    const width = sizes.imageWidth.value;
    const height = sizes.imageHeight.value;
    if (!width || !height) return undefined;
    const fill = fills[activePanel.value].value;
    const fillArgument: Record<string, unknown> = fill === undefined ? {} : { fill };
    if (sizes.proofColours.value && sizes.printOutput.value !== 'rgb') {
      Object.assign(fillArgument, {
        proofColours: true,
        outputCondition: sizes.outputConditionArgument.value,
        intent: sizes.intent.value,
      });
    }
    const proof = sizes.proofColours.value && sizes.printOutput.value !== 'rgb';
    // On a sheet the print has no crop marks of its own: the sheet has its cut marks.
    if (useSheetChoice(activePanel.value).settings.value) fillArgument.cropMarks = false;
    const unit = sizes.unit.value;
    if (activePanel.value === 'outer') {
      const bleed = sizes.outerBleedValue.value;
      if (bleed === undefined) return undefined;
      const print = outerPrint(width, height, sizes.finishedSizeChoice.value, bleed, sizes.outerSettings.value);
      if (!print?.plan || print.failure !== undefined || print.plan.dpi === 0) return undefined;
      // The saving command's own arguments (the preview names the source `path`), the fill among them.
      const { sourcePath, ...choices } = outerBleedArguments(selectedPath.value, print.request, sizes.outputSettings.value);
      const size = previewSize(print.plan);
      return {
        command: 'load_image_with_bleed_bytes',
        args: { path: sourcePath, ...choices, ...fillArgument, previewWidth: size.width, previewHeight: size.height },
        plan: print.plan,
        size,
        unit,
        proof,
        panel: 'outer' as const,
      };
    }
    const choice = sizes.pixelSizeChoice.value;
    const bleed = sizes.innerBleedValue.value;
    if (!choice || bleed === undefined) return undefined;
    const lines = innerSizeLines(width, height, choice, bleed, sizes.innerSettings.value);
    const print = lines.print;
    if (!print?.plan || print.failure !== undefined) return undefined;
    // The pixels panel's saving command's own arguments.
    const args = innerBleedArguments(selectedPath.value, print.request.finalWidth, print.request.finalHeight, print.request, sizes.outputSettings.value);
    const size = previewSize(print.plan);
    return {
      command: 'load_image_with_inner_bleed_bytes',
      args: { ...args, ...fillArgument, previewWidth: size.width, previewHeight: size.height },
      plan: print.plan,
      size,
      unit,
      proof,
      panel: 'inner' as const,
    };
  });

  async function ask(wanted: NonNullable<typeof request.value>, asked: number): Promise<void> {
    let rgb: ArrayBuffer;
    try {
      rgb = await invoke<ArrayBuffer>(wanted.command, wanted.args);
    } catch (failure) {
      // A request given up for a newer one is no failure.
      if (asked !== generation) return;
      waiting.value = false;
      if (!(isCommandError(failure) && failure.kind === 'superseded')) console.error('the print preview failed', failure);
      return;
    }
    if (asked !== generation || !(rgb instanceof ArrayBuffer)) {
      if (rgb instanceof ArrayBuffer) releaseBytes(rgb);
      if (asked === generation) waiting.value = false;
      return;
    }
    const proofed = wanted.proof ? proofToPreview(rgb, wanted.size.width, wanted.size.height) : undefined;
    const image = wanted.proof ? proofed?.image : rgbToImageData(rgb, wanted.size.width, wanted.size.height);
    const length = rgb.byteLength;
    releaseBytes(rgb);
    waiting.value = false;
    if (!image) {
      console.warn(`print preview of ${length} bytes does not fit the plan; not shown`);
      preview.value = undefined;
      return;
    }
    preview.value = {
      image,
      ...(proofed && { proof: proofed.proof }),
      plan: wanted.plan,
      unit: wanted.unit,
      panel: wanted.panel,
      shownAt: performance.now(),
      made: { command: wanted.command, args: wanted.args, proof: wanted.proof },
    };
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
      // Another panel's print is another print: it goes at once.
      if (preview.value && preview.value.panel !== wanted.panel) preview.value = undefined;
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

  // A page that goes away asks for nothing more, and drops an answer still on its way.
  onScopeDispose(() => {
    generation += 1;
    clearTimeout(timer);
  });

  return { printPreview: preview, printPreviewWaiting: waiting, forgetPrintPreview: forget };
}
