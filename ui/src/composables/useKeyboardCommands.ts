// The menu's commands as the view carries them out: open asks for a file,
// save presses the Download button of the panel in use (the one the user last
// worked in, by focus, pointer or a change of one of its fields; the inches
// panel at first), as a click would; neither does
// anything while a load or a save runs. The guide and the licence show over
// the page.

import { onMounted, onUnmounted, ref } from 'vue';
import type { FileActions } from '../helpMenu';
import type { Panel } from './usePageStatus';

const panelElements: Record<Panel, string> = { outer: 'outerBleedSection', inner: 'innerBleedSection' };

let current: FileActions | undefined;

/** What the menu calls; forwards to the mounted view, if any. */
export const fileActions: FileActions = {
  open: () => current?.open(),
  save: () => current?.save(),
  guide: () => current?.guide(),
  licence: () => current?.licence(),
};

export function useKeyboardCommands(isBusy: () => boolean, chooseFile: () => Promise<void>) {
  const activePanel = ref<Panel>('outer');
  const showingGuide = ref(false);
  const showingLicence = ref(false);

  function follow(event: Event): void {
    const target = event.target instanceof Element ? event.target : null;
    for (const [panel, id] of Object.entries(panelElements) as [Panel, string][]) {
      if (target?.closest(`#${id}`)) activePanel.value = panel;
    }
  }

  const actions: FileActions = {
    open: () => {
      if (!isBusy()) void chooseFile();
    },
    save: () => {
      if (isBusy()) return;
      const button = document.querySelector<HTMLButtonElement>(`#${panelElements[activePanel.value]} .panel-foot > .full-button`);
      if (button && !button.disabled) button.click();
    },
    guide: () => {
      showingLicence.value = false;
      showingGuide.value = true;
    },
    licence: () => {
      showingGuide.value = false;
      showingLicence.value = true;
    },
  };

  onMounted(() => {
    current = actions;
    document.addEventListener('focusin', follow);
    document.addEventListener('pointerdown', follow);
    // A field changed without focus (a script, an assistive tool) is worked in too.
    document.addEventListener('input', follow, true);
    document.addEventListener('change', follow, true);
  });
  onUnmounted(() => {
    if (current === actions) current = undefined;
    document.removeEventListener('focusin', follow);
    document.removeEventListener('pointerdown', follow);
    document.removeEventListener('input', follow, true);
    document.removeEventListener('change', follow, true);
  });

  return { activePanel, showingGuide, showingLicence };
}
