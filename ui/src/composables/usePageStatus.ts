// What the page shows about its requests: the overlay while a load or a save
// runs, and the one error line and the one success line, each shown in the
// panel it belongs to and only while the choices it was made for stand: a
// change of that panel's choices or another picture takes it away.

import { ref } from 'vue';
import { isCommandError } from '../native';

/** "outer" is the inches panel, "inner" the pixels panel. */
export type Panel = 'outer' | 'inner';

export type PageStatus = ReturnType<typeof usePageStatus>;

export function usePageStatus() {
  const showLoadingOverlay = ref(false);
  const loadingMessage = ref('');
  const formValidationError = ref('');
  const errorPanel = ref<Panel | ''>('');
  const successMessage = ref('');
  const successPanel = ref<Panel | ''>('');

  function showOverlay(message: string): void {
    showLoadingOverlay.value = true;
    loadingMessage.value = message;
  }

  /** Hides both lines; their texts stay for a later failure or success to show again. */
  function hideLines(): void {
    errorPanel.value = '';
    successPanel.value = '';
  }

  /**
   * Shows a failed request in its panel. A cancelled dialog shows nothing: an
   * earlier failure's text belongs to the request that made it and does not
   * come back.
   */
  function showFailure(failure: unknown, panel: Panel): void {
    if (isCommandError(failure) && failure.kind === 'userCancelled') {
      errorPanel.value = '';
      formValidationError.value = '';
      return;
    }
    errorPanel.value = panel;
    if (isCommandError(failure)) {
      formValidationError.value = `Error: ${failure.message ?? ''}`;
    } else if (typeof failure === 'string') {
      formValidationError.value = `Error: ${failure}`;
    } else {
      formValidationError.value = `Error: ${failure instanceof Error ? failure.message : String(failure)}`;
    }
  }

  function showSuccess(message: string, panel: Panel): void {
    successMessage.value = message;
    successPanel.value = panel;
  }

  /** Takes away `panel`'s error and success lines: the choices they were made for have changed. */
  function forgetLinesOf(panel: Panel): void {
    if (errorPanel.value === panel) {
      errorPanel.value = '';
      formValidationError.value = '';
    }
    if (successPanel.value === panel) {
      successPanel.value = '';
      successMessage.value = '';
    }
  }

  /** The error line of `panel`, or empty when it shows none. */
  function errorIn(panel: Panel): string {
    return errorPanel.value === panel ? formValidationError.value : '';
  }

  /** The success line of `panel`, or empty when it shows none. */
  function successIn(panel: Panel): string {
    return successPanel.value === panel ? successMessage.value : '';
  }

  return {
    showLoadingOverlay,
    loadingMessage,
    formValidationError,
    successMessage,
    showOverlay,
    hideLines,
    showFailure,
    showSuccess,
    forgetLinesOf,
    errorIn,
    successIn,
  };
}
