// The save procedure of both panels: the command opens the save dialog and
// writes the file; while it writes, the panel that saves shows the rows done
// and a Cancel button (a cancelled save leaves no file and shows no error);
// the panel then shows the outcome, and the saved file can be opened in its
// default application.

import { ref, type Ref } from 'vue';
import {
  addRecentFile,
  cancelSave,
  innerBleedArguments,
  invoke,
  isCommandError,
  onSaveProgress,
  openPath,
  outerBleedArguments,
  showInFolder,
  type SaveResult,
} from '../native';
import { innerSizeLines, outerPrint, readNumber } from '../sizes';
import { useFillChoice } from './useFillChoice';
import { useSheetChoice } from './useSheetChoice';
import type { PageStatus, Panel } from './usePageStatus';
import type { SizeChoices } from './useSizeChoices';

export function useSave(status: PageStatus, sizes: SizeChoices, selectedPath: Readonly<Ref<string>>) {
  const savedFilePath = ref<string>();
  const savedPanel = ref<Panel>('outer');
  // A panel's fill, and its sheet when one is chosen (the save then writes the sheet).
  const fillArguments = (panel: Panel) => ({ ...useFillChoice(panel).fillArguments(), ...useSheetChoice(panel).sheetArguments() });
  /**
   * The save under way: its panel, whether the native side has said it began
   * (the file chosen; before that the save dialog shows), and its rows once told.
   */
  const saving = ref<{ panel: Panel; begun: boolean; rowsDone: number; rowsTotal: number; cancelling: boolean }>();
  onSaveProgress(({ rowsDone, rowsTotal }) => {
    if (!saving.value) return;
    saving.value.begun = true;
    if (rowsTotal > 0) Object.assign(saving.value, { rowsDone, rowsTotal });
  }).catch((failure) => console.error('save progress not listened to', failure));

  /** The progress of the save `panel` runs, from the moment it began (0 of 0 rows while it prepares). */
  function progressIn(panel: Panel) {
    const under = saving.value;
    if (!under || under.panel !== panel || !under.begun) return undefined;
    return { rowsDone: under.rowsDone, rowsTotal: under.rowsTotal, cancelling: under.cancelling };
  }

  async function cancel(): Promise<void> {
    if (!saving.value || saving.value.cancelling) return;
    saving.value.cancelling = true;
    try {
      await cancelSave();
    } catch (failure) {
      console.error('cancelling the save failed', failure);
    }
  }

  async function runSave(command: string, args: Record<string, unknown>, panel: Panel): Promise<void> {
    // The command opens the save dialog itself; the overlay goes up once it is asked.
    saving.value = { panel, begun: false, rowsDone: 0, rowsTotal: 0, cancelling: false };
    const answer = invoke<SaveResult>(command, args);
    status.showOverlay('Saving Image, Please Wait');
    status.hideLines();
    try {
      const result = await answer;
      status.showSuccess(result.message, panel);
      savedFilePath.value = result.file_path;
      savedPanel.value = panel;
      addRecentFile(result.file_path).catch((failure) => console.error('recent files not told', failure));
      status.showLoadingOverlay.value = false;
    } catch (failure) {
      if (isCommandError(failure) && failure.kind === 'cancelled') {
        // Cancelled by the user: nothing was written and nothing is wrong.
        status.hideLines();
      } else {
        console.error(`${command} failed`, failure);
        status.showFailure(failure, panel);
      }
    } finally {
      saving.value = undefined;
      status.showLoadingOverlay.value = false;
    }
  }

  function downloadWithOuterBleed(): Promise<void> {
    const print = outerPrint(
      sizes.imageWidth.value ?? 0,
      sizes.imageHeight.value ?? 0,
      sizes.finishedSizeChoice.value,
      sizes.outerBleedValue.value,
      sizes.outerSettings.value,
    );
    const choice = sizes.finishedSizeChoice.value;
    // The button is enabled only with a usable size; without one the request is what the inputs hold.
    const request = print?.request ?? {
      width: readNumber(choice?.width),
      height: readNumber(choice?.height),
      bleed: { value: sizes.outerBleedValue.value ?? 0, unit: sizes.unit.value },
    };
    return runSave(
      'download_image_with_bleed',
      { ...outerBleedArguments(selectedPath.value, request, sizes.outputSettings.value), ...fillArguments('outer') },
      'outer',
    );
  }

  function downloadWithInnerBleed(): Promise<void> {
    const choice = sizes.pixelSizeChoice.value;
    const bleed = { value: sizes.innerBleedValue.value ?? 0, unit: sizes.unit.value };
    const lines = innerSizeLines(
      sizes.imageWidth.value ?? 0,
      sizes.imageHeight.value ?? 0,
      choice,
      sizes.innerBleedValue.value,
      sizes.innerSettings.value,
    );
    return runSave(
      'download_image_with_inner_bleed_added',
      // The sizes go as planned (a print size with its bleed outside it), else as
      // the entry holds them: a fraction is the command's to refuse.
      {
        ...innerBleedArguments(
          selectedPath.value,
          lines.print?.request.finalWidth ?? choice?.width,
          lines.print?.request.finalHeight ?? choice?.height,
          lines.print?.request ?? { bleed },
          sizes.outputSettings.value,
        ),
        ...fillArguments('inner'),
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

  /** As for the preview: a failure is shown in the panel of the save. */
  async function showSavedFileInFolder(): Promise<void> {
    if (savedFilePath.value === undefined) return;
    const panel = savedPanel.value;
    try {
      await showInFolder(savedFilePath.value);
    } catch (failure) {
      console.error('showing the saved file failed', failure);
      status.showFailure(failure, panel);
    }
  }

  return { downloadWithOuterBleed, downloadWithInnerBleed, openSavedFile, showSavedFileInFolder, progressIn, cancelSave: cancel };
}
