// Files dragged over the window: the hover colour while one is over it, a
// drop of exactly one file opens it, and a drop of several is given to
// `addSeveral` (a sheet's deck), which may refuse it (then nothing changes).

import { onMounted, ref } from 'vue';
import { onDragDropEvent, type DragDropEvent } from '../native';

/**
 * `isBusy` tells whether a load or a save runs; a drop then changes nothing.
 * `open` loads the one dropped path; `addSeveral` takes several.
 */
export function useFileDrop(
  isBusy: () => boolean,
  open: (path: string) => Promise<void>,
  addSeveral: (paths: string[]) => boolean = () => false,
) {
  const hovering = ref(false);

  function handleDragDropEvent(event: DragDropEvent): void {
    switch (event.type) {
      case 'over':
        hovering.value = true;
        break;
      case 'drop':
        if (isBusy()) return;
        hovering.value = false;
        if (event.paths.length === 1) void open(event.paths[0]);
        else if (event.paths.length > 1) addSeveral(event.paths);
        break;
      case 'enter':
      case 'leave':
        hovering.value = false;
        break;
    }
  }

  onMounted(() => {
    onDragDropEvent(handleDragDropEvent).catch((failure) => console.error('drag and drop not subscribed', failure));
  });

  return { hovering };
}
