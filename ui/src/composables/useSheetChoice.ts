// A panel's sheet: none (the one print), or several prints of it laid out on
// a sheet of paper, with the cut style, cutting-machine marks and a back.
// Each panel has its own. The sheet's plan is the engine's, asked of the
// native side once the panel's choices make a print and have settled: the
// panel shows its count, the preview draws it, the save writes it.

import { computed, onScopeDispose, ref, watch, type Ref } from 'vue';
import {
  innerBleedArguments,
  isCommandError,
  loadSheetPlan,
  outerBleedArguments,
  sheetArguments,
  type SheetSettings,
} from '../native';
import { innerSizeLines, outerPrint, type CutStyle, type CutterMarks, type Flip, type SheetChoiceValue, type SheetPlan } from '../sizes';
import { useFillChoice } from './useFillChoice';
import type { Panel } from './usePageStatus';
import type { SizeChoices } from './useSizeChoices';

/** How long the choices must rest before the plan is asked for. */
export const sheetSettleMs = 60;

function panelSheet() {
  const sheet = ref<SheetChoiceValue>('none');
  const cut = ref<CutStyle>('single');
  const cutter = ref<CutterMarks>('none');
  /** The back picture's path; none for no back page. */
  const back = ref<string>();
  const flip = ref<Flip>('long');
  /** The deck's pictures in order, the window's picture first; empty: the picture repeated in every slot. */
  const deck = ref<string[]>([]);
  const settings = computed<SheetSettings | undefined>(() =>
    sheet.value === 'none'
      ? undefined
      : { sheet: sheet.value, cut: cut.value, cutter: cutter.value, flip: flip.value,
          ...(back.value && { back: back.value }), ...(deck.value.length > 1 && { pictures: [...deck.value] }) },
  );
  /** The plan of the panel's print on the sheet, once answered; the refusal's message instead. */
  const plan = ref<SheetPlan>();
  const failure = ref('');
  return { sheet, cut, cutter, back, flip, deck, settings, plan, failure };
}

const sheets: Record<Panel, ReturnType<typeof panelSheet>> = { outer: panelSheet(), inner: panelSheet() };
/** The window's picture, the first of a deck (kept by useSheetPlans). */
const windowPicture = ref('');

/** The sheet of `panel`. */
export function useSheetChoice(panel: Panel) {
  const state = sheets[panel];
  /** The keys to add to the panel's saving command: none without a sheet. */
  function sheetArgumentsOf(): Record<string, unknown> {
    return state.settings.value ? sheetArguments(state.settings.value) : {};
  }
  return { ...state, sheetArguments: sheetArgumentsOf };
}

/**
 * Adds `paths` to the deck of `panel`'s sheet after the window's picture
 * (the deck starts with it); false, and nothing added, without a sheet or a
 * picture.
 */
export function addToDeck(panel: Panel, paths: readonly string[]): boolean {
  const state = sheets[panel];
  const current = windowPicture.value;
  if (state.sheet.value === 'none' || !current || paths.length === 0) return false;
  const deck = state.deck.value[0] === current ? [...state.deck.value] : [current];
  deck.push(...paths);
  state.deck.value = deck;
  return true;
}

/** The panel's saving arguments for the print its choices make now; undefined when they make none. */
export function printArguments(panel: Panel, sizes: SizeChoices, path: string): Record<string, unknown> | undefined {
  const width = sizes.imageWidth.value;
  const height = sizes.imageHeight.value;
  if (!width || !height || !path) return undefined;
  const fill = useFillChoice(panel).fillArguments();
  if (panel === 'outer') {
    const bleed = sizes.outerBleedValue.value;
    if (bleed === undefined) return undefined;
    const print = outerPrint(width, height, sizes.finishedSizeChoice.value, bleed, sizes.outerSettings.value);
    if (!print?.plan || print.failure !== undefined || print.plan.dpi === 0) return undefined;
    return { ...outerBleedArguments(path, print.request, sizes.outputSettings.value), ...fill };
  }
  const bleed = sizes.innerBleedValue.value;
  if (!sizes.pixelSizeChoice.value || bleed === undefined) return undefined;
  const print = innerSizeLines(width, height, sizes.pixelSizeChoice.value, bleed, sizes.innerSettings.value).print;
  if (!print?.plan || print.failure !== undefined) return undefined;
  const request = print.request;
  return { ...innerBleedArguments(path, request.finalWidth, request.finalHeight, request, sizes.outputSettings.value), ...fill };
}

/**
 * Keeps each panel's sheet plan to its choices: asked once they settle, an
 * answer to choices changed since dropped; no plan without a sheet or a print.
 */
export function useSheetPlans(selectedPath: Readonly<Ref<string>>, sizes: SizeChoices) {
  watch(selectedPath, (path) => (windowPicture.value = path && path !== 'Error' ? path : ''), { immediate: true });
  for (const panel of ['outer', 'inner'] as const) {
    const state = sheets[panel];
    // A deck starts with the window's picture: another picture opened, or no sheet, ends it.
    watch([selectedPath, state.sheet], ([path, sheet]) => {
      if (state.deck.value.length && (sheet === 'none' || state.deck.value[0] !== path)) state.deck.value = [];
    });
    const wanted = computed(() => {
      const settings = state.settings.value;
      if (!settings) return undefined;
      const print = printArguments(panel, sizes, selectedPath.value);
      return print && { ...print, ...sheetArguments(settings) };
    });
    let generation = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const ask = async (args: Record<string, unknown>, asked: number) => {
      try {
        const plan = await loadSheetPlan(panel === 'outer' ? 'size' : 'pixels', args);
        if (asked !== generation) return;
        state.plan.value = plan;
        state.failure.value = '';
      } catch (failure) {
        if (asked !== generation) return;
        state.plan.value = undefined;
        state.failure.value = isCommandError(failure) ? (failure.message ?? '') : String(failure);
      }
    };
    watch(
      wanted,
      (args) => {
        generation += 1;
        clearTimeout(timer);
        if (!args) {
          state.plan.value = undefined;
          state.failure.value = '';
          return;
        }
        const asked = generation;
        timer = setTimeout(() => void ask(args, asked), sheetSettleMs);
      },
      { deep: true, immediate: true },
    );
    onScopeDispose(() => {
      generation += 1;
      clearTimeout(timer);
    });
  }
}
