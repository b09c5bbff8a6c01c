// The source image's size and what the two panels offer and hold: the lists
// built from the size, the entries chosen in them, the bleeds chosen, the
// unit they are shown in, and the print settings both panels send.

import type { IntentChoice, OutputConditionChoice, PrintOutputChoice } from '../sizes/rememberedChoices';
import { computed, reactive, ref, watch } from 'vue';
import {
  aspectRatioText,
  buildFinishedSizeOptions,
  buildPixelSizeOptions,
  buildProductOptions,
  buildProductPixelOptions,
  chosenBleed,
  innerSizeLines,
  millimetresPerInch,
  outerPrint,
  sourceFrame,
  writeFixed,
  type BleedSetting,
  type PrintSettings,
  type Fit,
  type LengthUnit,
  type SizeOption,
  type SizeValue,
} from '../sizes';
import type { OutputSettings, PrinterProfile } from '../native';

export type SizeChoices = ReturnType<typeof useSizeChoices>;

/** The JPEG quality the saves ask for: the usual one (75), or the best for print (95, no chroma subsampling). */
export type JpegQuality = 'standard' | 'best';

/** Where the unit is remembered: for the session, across reloads of the page. */
const unitKey = 'orlavo.unit';

function rememberedUnit(): LengthUnit {
  try {
    return globalThis.sessionStorage?.getItem(unitKey) === 'mm' ? 'mm' : 'in';
  } catch {
    return 'in';
  }
}

export function useSizeChoices() {
  const imageWidth = ref<number>();
  const imageHeight = ref<number>();
  const aspectRatio = computed(() => aspectRatioText(imageWidth.value ?? 0, imageHeight.value ?? 0));

  /** The unit of both panels' lengths; inches unless the user chose millimetres this session. */
  const unit = ref<LengthUnit>(rememberedUnit());
  watch(unit, (chosen, before) => {
    convertCustomSize(chosen, before);
    try {
      globalThis.sessionStorage?.setItem(unitKey, chosen);
    } catch {
      // A page without storage keeps the unit until it is closed.
    }
  });

  /** The inches panel. */
  const finishedSizeOptions = ref<SizeOption[]>();
  const productOptions = ref<SizeOption[]>();
  const finishedSizeChoice = ref<SizeOption>();
  /** Each unit keeps its own bleed. */
  const outerBleed = reactive<Record<LengthUnit, BleedSetting>>({
    in: { choice: '0.25', custom: '' },
    mm: { choice: '3', custom: '' },
  });
  const bleedChoice = computed({
    get: () => outerBleed.in.choice,
    set: (value: string) => {
      outerBleed.in.choice = value;
    },
  });
  const outerFit = ref<Fit>('keep');
  /** The bleed the picture already has, in each unit; empty for none. */
  const existingBleed = reactive<Record<LengthUnit, SizeValue>>({ in: '', mm: '' });

  /** The pixels panel. */
  const pixelSizeOptions = ref<SizeOption[]>();
  const productPixelOptions = ref<SizeOption[]>();
  const pixelSizeChoice = ref<SizeOption>();
  const innerBleed = reactive<Record<LengthUnit, BleedSetting>>({
    in: { choice: '0', custom: '' },
    mm: { choice: '0', custom: '' },
  });
  const approximateBleedChoice = computed({
    get: () => innerBleed.in.choice,
    set: (value: string) => {
      innerBleed.in.choice = value;
    },
  });
  const innerFit = ref<Fit>('keep');

  /** What both panels' saves write: JPEG quality and crop marks. */
  const jpegQuality = ref<JpegQuality>('standard');
  const cropMarks = ref(true);
  /** Print colour: the file's kind, the printing condition and the intent. */
  const printOutput = ref<PrintOutputChoice>('rgb');
  const outputCondition = ref<OutputConditionChoice>('fogra39');
  const intent = ref<IntentChoice>('relative');
  /** The printer's own profile once one is accepted: the condition 'printer' stands for it. */
  const printerProfile = ref<PrinterProfile>();
  /** The condition as the commands take it: a shipped one's key, or the printer's profile's path. */
  const outputConditionArgument = computed(() =>
    outputCondition.value === 'printer' ? (printerProfile.value?.path ?? 'fogra39') : outputCondition.value,
  );
  /** The live preview shows the print as the condition renders it, with what it cannot print marked. */
  const proofColours = ref(false);

  /** The bleeds chosen, as numbers in the unit shown (undefined for "Bleed"). */
  const outerBleedValue = computed(() => chosenBleed(outerBleed[unit.value]));
  const innerBleedValue = computed(() => chosenBleed(innerBleed[unit.value]));

  /** What the inches panel sends beside its size and bleed. */
  const outerSettings = computed<PrintSettings>(() => ({
    unit: unit.value,
    fit: outerFit.value,
    existingBleed: existingBleed[unit.value],
    marks: cropMarks.value,
  }));
  const innerSettings = computed(() => ({ unit: unit.value, fit: innerFit.value, marks: cropMarks.value }));
  /** The page of a PDF source shown and printed (1: its first, and any other source). */
  const sourcePage = ref(1);
  const outputSettings = computed<OutputSettings>(() => ({
    ...(sourcePage.value > 1 && { page: sourcePage.value }),
    jpegQuality: jpegQuality.value === 'best' ? 'best' : undefined,
    marks: cropMarks.value,
    ...(printOutput.value !== 'rgb' && {
      printOutput: printOutput.value,
      outputCondition: outputConditionArgument.value,
      intent: intent.value,
    }),
  }));

  /** A typed custom size keeps its length when the unit changes (to 3 decimals of an inch, 2 of a millimetre). */
  function convertCustomSize(chosen: LengthUnit, before: LengthUnit): void {
    const choice = finishedSizeChoice.value;
    if (!choice || choice.id !== 'custom' || choice.unit !== undefined || chosen === before) return;
    const convert = (value: SizeValue): SizeValue => {
      if (value === '') return value;
      const length = chosen === 'mm' ? Number(value) * millimetresPerInch : Number(value) / millimetresPerInch;
      return Number(writeFixed(length, chosen === 'mm' ? 2 : 3));
    };
    choice.width = convert(choice.width);
    choice.height = convert(choice.height);
  }

  /**
   * Where the cut goes on the source, drawn over the preview: the inches
   * panel's crop or a picture's own bleed, else the pixels panel's crop.
   */
  const previewFrame = computed(() => {
    const width = imageWidth.value ?? 0;
    const height = imageHeight.value ?? 0;
    const outer = outerPrint(width, height, finishedSizeChoice.value, outerBleedValue.value ?? 0, outerSettings.value);
    const inner = innerSizeLines(width, height, pixelSizeChoice.value, innerBleedValue.value, innerSettings.value);
    return sourceFrame(outer?.plan) ?? sourceFrame(inner.print?.plan);
  });

  /**
   * Takes the source's size: the lists are built anew and the pixels panel
   * chooses the source's own size; the inches choice, the bleeds and the
   * settings stay, except for a drawing, whose own size in print (inches)
   * the inches panel starts at, as its custom size.
   */
  function setSourceSize(width: number, height: number, printInches?: { width: number; height: number }): void {
    imageWidth.value = width;
    imageHeight.value = height;
    finishedSizeOptions.value = buildFinishedSizeOptions(aspectRatio.value);
    if (printInches) {
      const custom = finishedSizeOptions.value.find((option) => option.id === 'custom');
      if (custom) {
        // Rounded down (3 decimals of an inch, 2 of a millimetre), so the
        // drawing allows its whole resolution at the size shown.
        const down = (length: number, decimals: number): number =>
          Math.floor(length * 10 ** decimals + 1e-6) / 10 ** decimals;
        const inUnit = (inches: number): number =>
          unit.value === 'mm' ? down(inches * millimetresPerInch, 2) : down(inches, 3);
        custom.width = inUnit(printInches.width);
        custom.height = inUnit(printInches.height);
        finishedSizeChoice.value = custom;
      }
    }
    productOptions.value = buildProductOptions(width, height);
    pixelSizeOptions.value = buildPixelSizeOptions(width, height);
    productPixelOptions.value = buildProductPixelOptions(width, height);
    pixelSizeChoice.value = pixelSizeOptions.value[1];
  }

  /**
   * Forgets the source: a picture that failed to load has no size, so the
   * panels show no numbers and cannot save; the inches choice and both bleeds
   * stay for the next picture.
   */
  function forgetSource(): void {
    imageWidth.value = undefined;
    imageHeight.value = undefined;
    finishedSizeOptions.value = undefined;
    pixelSizeOptions.value = undefined;
    pixelSizeChoice.value = undefined;
  }

  return {
    imageWidth,
    imageHeight,
    aspectRatio,
    unit,
    finishedSizeOptions,
    productOptions,
    finishedSizeChoice,
    bleedChoice,
    outerBleed,
    outerFit,
    existingBleed,
    pixelSizeOptions,
    productPixelOptions,
    pixelSizeChoice,
    approximateBleedChoice,
    innerBleed,
    innerFit,
    jpegQuality,
    cropMarks,
    printOutput,
    outputCondition,
    printerProfile,
    outputConditionArgument,
    intent,
    proofColours,
    outerBleedValue,
    innerBleedValue,
    outerSettings,
    innerSettings,
    outputSettings,
    sourcePage,
    previewFrame,
    setSourceSize,
    forgetSource,
  };
}
