// How the bleed is filled, a choice of each panel's own: the stretch of the
// outermost pixels (the default), their mirror image, the picture's mean edge
// colour, a colour picked by the user, or the picture's own content continued.

import { computed, ref } from 'vue';
import type { Panel } from './usePageStatus';

export type FillMode = 'stretch' | 'mirror' | 'edge' | 'colour' | 'content';

export const fillModes: { mode: FillMode; label: string }[] = [
  { mode: 'stretch', label: 'Stretch' },
  { mode: 'mirror', label: 'Mirror' },
  { mode: 'edge', label: 'Edge colour' },
  { mode: 'colour', label: 'Colour' },
  { mode: 'content', label: 'Content-aware' },
];

/**
 * The `fill` argument of the saving and preview commands for a choice, or
 * nothing for the stretch (the commands' default). A colour is sent as
 * "#rrggbb"; anything else than a colour of that form falls back to white.
 */
export function fillArgument(mode: FillMode, colour: string): string | undefined {
  switch (mode) {
    case 'stretch':
      return undefined;
    case 'colour':
      return /^#[0-9a-fA-F]{6}$/.test(colour) ? colour.toLowerCase() : '#ffffff';
    default:
      return mode;
  }
}

function panelFill() {
  const mode = ref<FillMode>('stretch');
  const colour = ref('#ffffff');
  const argument = computed(() => fillArgument(mode.value, colour.value));
  return { mode, colour, argument };
}

const fills: Record<Panel, ReturnType<typeof panelFill>> = { outer: panelFill(), inner: panelFill() };

/** The fill of `panel` (the inches panel unless named). */
export function useFillChoice(panel: Panel = 'outer') {
  const { mode, colour, argument } = fills[panel];
  /** The arguments to add to a command: `{ fill }`, or none for the stretch. */
  function fillArguments(): { fill?: string } {
    return argument.value === undefined ? {} : { fill: argument.value };
  }
  return { mode, colour, argument, fillArguments };
}
