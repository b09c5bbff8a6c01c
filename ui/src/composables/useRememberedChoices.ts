// The panels' choices kept between runs: read back once as the page starts
// (each value checked, see ../sizes/rememberedChoices), and written again a
// moment after the user last changed one. The size entries depend on the
// picture, so the remembered ones are chosen when the first picture's lists
// are there (each time they are built for it: its size, then its pixels).

import { onUnmounted, ref, watch, type Ref } from 'vue';
import { checkPrinterProfile, isCommandError, loadSettings, saveRememberedChoices } from '../native';
import { readRememberedChoices, type LengthUnit, type RememberedChoices, type SizeOption } from '../sizes';
import { useFillChoice } from './useFillChoice';
import { useSheetChoice } from './useSheetChoice';
import type { SizeChoices } from './useSizeChoices';

/** How long after the last change the choices are written. */
export const rememberDelayMs = 400;

function plainSize(option: SizeOption | undefined): SizeOption | undefined {
  if (!option) return undefined;
  const { id, width, height, unit, product } = option;
  return { id, width, height, ...(unit && { unit }), ...(product && { product }) };
}

export function useRememberedChoices(sizes: SizeChoices, selectedPath: Readonly<Ref<string>>) {
  const fills = { outer: useFillChoice('outer'), inner: useFillChoice('inner') };
  const sheets = { outer: useSheetChoice('outer'), inner: useSheetChoice('inner') };
  /** The size entries read back, for the first picture's lists. */
  let waitingSizes: { outer?: SizeOption; inner?: SizeOption } | undefined;
  let firstPicture: string | undefined;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let stopWatching: (() => void) | undefined;

  function applyChoices(choices: RememberedChoices): void {
    if (choices.unit) sizes.unit.value = choices.unit;
    for (const unit of ['in', 'mm'] as LengthUnit[]) {
      const outer = choices.outer?.bleed?.[unit];
      if (outer) Object.assign(sizes.outerBleed[unit], outer);
      const inner = choices.inner?.bleed?.[unit];
      if (inner) Object.assign(sizes.innerBleed[unit], inner);
    }
    if (choices.outer?.fit) sizes.outerFit.value = choices.outer.fit;
    if (choices.inner?.fit) sizes.innerFit.value = choices.inner.fit;
    for (const panel of ['outer', 'inner'] as const) {
      // A file of before each panel had its own fill gives both panels its one.
      const remembered = choices[panel]?.fill ?? choices.fill;
      if (remembered?.mode) fills[panel].mode.value = remembered.mode;
      if (remembered?.colour) fills[panel].colour.value = remembered.colour;
      const sheet = choices[panel]?.sheet;
      if (sheet?.size) sheets[panel].sheet.value = sheet.size;
      if (sheet?.cut) sheets[panel].cut.value = sheet.cut;
      if (sheet?.cutter) sheets[panel].cutter.value = sheet.cutter;
      if (sheet?.flip) sheets[panel].flip.value = sheet.flip;
    }
    if (choices.output?.jpegQuality) sizes.jpegQuality.value = choices.output.jpegQuality;
    if (choices.output?.marks !== undefined) sizes.cropMarks.value = choices.output.marks;
    if (choices.output?.printOutput) sizes.printOutput.value = choices.output.printOutput;
    // The printer's own profile waits for its check (restorePrinterProfile).
    if (choices.output?.outputCondition && choices.output.outputCondition !== 'printer') {
      sizes.outputCondition.value = choices.output.outputCondition;
    }
    if (choices.output?.intent) sizes.intent.value = choices.output.intent;
    if (choices.output?.proof !== undefined) sizes.proofColours.value = choices.output.proof;
    waitingSizes = { outer: choices.outer?.size, inner: choices.inner?.size };
    applySizes();
  }

  /** An entry of `list` for the remembered one: the same print size or id; the custom entry takes its sides. */
  function entryFor(remembered: SizeOption | undefined, lists: (SizeOption[] | undefined)[]): SizeOption | undefined {
    if (!remembered) return undefined;
    for (const list of lists) {
      const entry = list?.find((option) => option.id === remembered.id);
      if (!entry) continue;
      if (entry.id === 'custom') {
        entry.width = remembered.width;
        entry.height = remembered.height;
      }
      return entry;
    }
    return undefined;
  }

  function applySizes(): void {
    if (!waitingSizes || !sizes.pixelSizeOptions.value) return;
    firstPicture ??= selectedPath.value;
    if (selectedPath.value !== firstPicture) {
      waitingSizes = undefined;
      return;
    }
    const { outer, inner } = waitingSizes;
    // A choice the user has made already is not replaced.
    if (!sizes.finishedSizeChoice.value) {
      sizes.finishedSizeChoice.value = entryFor(outer, [sizes.finishedSizeOptions.value, sizes.productOptions.value]) ?? outer;
    }
    const pixels = entryFor(inner, [sizes.pixelSizeOptions.value, sizes.productPixelOptions.value]);
    if (pixels) sizes.pixelSizeChoice.value = pixels;
  }

  function sheetOf(panel: 'outer' | 'inner') {
    const { sheet, cut, cutter, flip } = sheets[panel];
    return { size: sheet.value, cut: cut.value, cutter: cutter.value, flip: flip.value };
  }

  function snapshot(): RememberedChoices {
    return {
      unit: sizes.unit.value,
      outer: {
        size: plainSize(sizes.finishedSizeChoice.value) ?? waitingSizes?.outer,
        bleed: { in: { ...sizes.outerBleed.in }, mm: { ...sizes.outerBleed.mm } },
        fit: sizes.outerFit.value,
        fill: { mode: fills.outer.mode.value, colour: fills.outer.colour.value },
        sheet: sheetOf('outer'),
      },
      inner: {
        size: (sizes.pixelSizeOptions.value ? plainSize(sizes.pixelSizeChoice.value) : undefined) ?? waitingSizes?.inner,
        bleed: { in: { ...sizes.innerBleed.in }, mm: { ...sizes.innerBleed.mm } },
        fit: sizes.innerFit.value,
        fill: { mode: fills.inner.mode.value, colour: fills.inner.colour.value },
        sheet: sheetOf('inner'),
      },
      output: {
        jpegQuality: sizes.jpegQuality.value,
        marks: sizes.cropMarks.value,
        printOutput: sizes.printOutput.value,
        outputCondition: sizes.outputCondition.value,
        ...(sizes.outputCondition.value === 'printer' &&
          sizes.printerProfile.value && { printerProfile: sizes.printerProfile.value.path }),
        intent: sizes.intent.value,
        proof: sizes.proofColours.value,
      },
    };
  }

  /** The remembered profile failed its check: the file is written again at once, so it is said once. */
  let rewrite = false;

  /**
   * The printer's profile remembered is checked again: the file may be gone
   * or changed since. One that still passes is the condition again; one that
   * does not leaves the default condition, and the window says so.
   */
  async function restorePrinterProfile(path: string): Promise<string | undefined> {
    try {
      sizes.printerProfile.value = await checkPrinterProfile(path);
      sizes.outputCondition.value = 'printer';
      return undefined;
    } catch (failure) {
      rewrite = true;
      const reason = isCommandError(failure) ? (failure.message ?? failure.kind) : String(failure);
      return `The printer's profile ${path} remembered from the last run cannot be used (${reason}); the condition is FOGRA39 again.`;
    }
  }

  /** What the file holds now, as the page last read or wrote it. */
  let written = '';

  function save(): void {
    timer = undefined;
    const choices = snapshot();
    const text = JSON.stringify(choices);
    // Changes that came back to where they were (a list rebuilt for a picture) write nothing.
    if (text === written) return;
    written = text;
    saveRememberedChoices(choices).catch((failure) => console.error('choices not remembered', failure));
  }

  function startSaving(): void {
    written = rewrite ? '' : JSON.stringify(snapshot());
    if (rewrite) save();
    stopWatching = watch(
      () => JSON.stringify(snapshot()),
      () => {
        clearTimeout(timer);
        timer = setTimeout(save, rememberDelayMs);
      },
    );
  }

  watch(sizes.pixelSizeOptions, applySizes);

  /** Said once in the window: a damaged settings file was set aside at the start. */
  const settingsNotice = ref('');
  const restored = loadSettings()
    .then(async ({ choices, notice }) => {
      if (notice) settingsNotice.value = notice;
      const read = readRememberedChoices(choices);
      applyChoices(read);
      const profile = read.output?.printerProfile;
      const refused = profile ? await restorePrinterProfile(profile) : undefined;
      if (refused) settingsNotice.value = refused;
    })
    .catch((failure) => console.error('remembered choices not read', failure))
    .finally(startSaving);

  onUnmounted(() => {
    stopWatching?.();
    if (timer !== undefined) {
      clearTimeout(timer);
      save();
    }
  });

  return { restored, settingsNotice };
}
