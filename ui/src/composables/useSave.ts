// The save procedure of both panels: the command opens the save dialog and
// writes the file; the panel then shows the outcome, and the saved file can be
// opened in its default application.

import { ref, type Ref } from 'vue';
import { invoke, openPath, type SaveResult } from '../native';
import { readNumber } from '../sizes';
import { useFillChoice } from './useFillChoice';
import type { PageStatus, Panel } from './usePageStatus';
import type { SizeChoices } from './useSizeChoices';

export function useSave(status: PageStatus, sizes: SizeChoices, selectedPath: Readonly<Ref<string>>) {
  const savedFilePath = ref<string>();
  const savedPanel = ref<Panel>('outer');
  const { fillArguments } = useFillChoice();

  async function runSave(command: string, args: Record<string, unknown>, panel: Panel): Promise<void> {
    // The command opens the save dialog itself; the overlay goes up once it is asked.
    const saving = invoke<SaveResult>(command, args);
    status.showOverlay('Saving Image, Please Wait');
    status.hideLines();
    try {
      const result = await saving;
      status.showSuccess(result.message, panel);
      savedFilePath.value = result.file_path;
      savedPanel.value = panel;
      status.showLoadingOverlay.value = false;
    } catch (failure) {
      console.error(`${command} failed`, failure);
      status.showFailure(failure, panel);
    } finally {
      status.showLoadingOverlay.value = false;
    }
  }

  function downloadWithOuterBleed(): Promise<void> {
    return runSave(
      'download_image_with_bleed',
      {
        sourcePath: selectedPath.value,
        printWidthInches: readNumber(sizes.finishedSizeChoice.value?.width),
        printHeightInches: readNumber(sizes.finishedSizeChoice.value?.height),
        bleedSizeInches: readNumber(sizes.bleedChoice.value),
        ...fillArguments(),
      },
      'outer',
    );
  }

  function downloadWithInnerBleed(): Promise<void> {
    return runSave(
      'download_image_with_inner_bleed_added',
      {
        sourcePath: selectedPath.value,
        finalWidthPx: sizes.pixelSizeChoice.value?.width,
        finalHeightPx: sizes.pixelSizeChoice.value?.height,
        bleedSizeInches: readNumber(sizes.approximateBleedChoice.value),
        ...fillArguments(),
      },
      'inner',
    );
  }

  /** A refusal (or any failure) of the opener is shown in the panel of the save, under its success line. */
  async function openSavedFile(): Promise<void> {
    if (savedFilePath.value === undefined) return;
    const panel = savedPanel.value;
    try {
      await openPath(savedFilePath.value);
    } catch (failure) {
      console.error('opening the saved file failed', failure);
      status.showFailure(failure, panel);
    }
  }

  return { downloadWithOuterBleed, downloadWithInnerBleed, openSavedFile };
}
