// The source limits of the window's settings: the pixel limit (a number of
// pixels, width × height; empty: none) and the source memory limit (MiB;
// empty: the built-in one), as the fields hold them, read from the native side
// once and sent back when a field is changed.

import { ref } from 'vue';
import { loadSourceLimits, saveSourceLimits } from '../native';

const bytesPerMiB = 1024 * 1024;

/** A field's text as a limit: empty is none, a whole number of 1 or more is one, anything else is refused. */
export function limitFromText(text: string): number | null | undefined {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  if (!/^\d+$/.test(trimmed)) return undefined;
  const value = Number(trimmed);
  return value >= 1 && Number.isSafeInteger(value) ? value : undefined;
}

export function useSourceLimits() {
  const pixelLimit = ref('');
  const memoryLimitMiB = ref('');
  /** The built-in source memory limit, in MiB, shown while the field is empty. */
  const defaultMemoryMiB = ref(512);
  /** Why the fields were not taken, or empty. */
  const limitsError = ref('');

  function show(limits: { maxPixels: number | null; maxSourceMemory: number | null; defaultSourceMemory: number }) {
    pixelLimit.value = limits.maxPixels === null ? '' : String(limits.maxPixels);
    memoryLimitMiB.value = limits.maxSourceMemory === null ? '' : String(limits.maxSourceMemory / bytesPerMiB);
    defaultMemoryMiB.value = limits.defaultSourceMemory / bytesPerMiB;
  }

  loadSourceLimits()
    .then(show)
    .catch((failure) => console.error('the source limits could not be read', failure));

  async function apply(): Promise<void> {
    const pixels = limitFromText(pixelLimit.value);
    const mebibytes = limitFromText(memoryLimitMiB.value);
    if (pixels === undefined || mebibytes === undefined) {
      limitsError.value = 'A limit is a whole number of 1 or more, or empty for the built-in one.';
      return;
    }
    limitsError.value = '';
    try {
      show(await saveSourceLimits({ maxPixels: pixels, maxSourceMemory: mebibytes === null ? null : mebibytes * bytesPerMiB }));
    } catch (failure) {
      console.error('the source limits could not be kept', failure);
      limitsError.value = 'The limits could not be kept.';
    }
  }

  return { pixelLimit, memoryLimitMiB, defaultMemoryMiB, limitsError, apply };
}
