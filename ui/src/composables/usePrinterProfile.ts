// "My printer's profile…" in the CONDITION choice: the native open dialog of
// ICC profiles, the native side's check of the file, and what the window
// shows of it. An accepted profile becomes the condition (its description
// names it in the list); a refusal is said under the choice and the condition
// before it stays; a dismissed dialog changes nothing.

import { ref, watch } from 'vue';
import { choosePrinterProfile, isCommandError } from '../native';
import type { SizeChoices } from './useSizeChoices';

function failureText(failure: unknown): string {
  if (isCommandError(failure)) return failure.message ?? '';
  if (typeof failure === 'string') return failure;
  return failure instanceof Error ? failure.message : String(failure);
}

export function usePrinterProfile(sizes: SizeChoices) {
  /** Why the last profile chosen was refused ("Error: " and the native side's message), or empty. */
  const profileRefusal = ref('');
  /** A dialog is open: the entry stays disabled until it answers. */
  const choosingProfile = ref(false);

  async function chooseProfile(): Promise<void> {
    if (choosingProfile.value) return;
    profileRefusal.value = '';
    choosingProfile.value = true;
    try {
      const profile = await choosePrinterProfile();
      sizes.printerProfile.value = profile;
      sizes.outputCondition.value = 'printer';
    } catch (failure) {
      if (!(isCommandError(failure) && failure.kind === 'userCancelled')) {
        profileRefusal.value = `Error: ${failureText(failure)}`;
      }
    } finally {
      choosingProfile.value = false;
    }
  }

  // The refusal was about the choice as it stood: another choice takes it away.
  watch([sizes.outputCondition, sizes.printOutput], () => (profileRefusal.value = ''));

  return { profileRefusal, choosingProfile, chooseProfile };
}
