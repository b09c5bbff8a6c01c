// The source image's size and what the two panels offer and hold: the lists
// built from the size, the entries chosen in them and the bleeds chosen.

import { computed, ref } from 'vue';
import { aspectRatioText, buildFinishedSizeOptions, buildPixelSizeOptions, type SizeOption } from '../sizes';

export type SizeChoices = ReturnType<typeof useSizeChoices>;

export function useSizeChoices() {
  const imageWidth = ref<number>();
  const imageHeight = ref<number>();
  const aspectRatio = computed(() => aspectRatioText(imageWidth.value ?? 0, imageHeight.value ?? 0));

  /** The inches panel. */
  const finishedSizeOptions = ref<SizeOption[]>();
  const finishedSizeChoice = ref<SizeOption>();
  const bleedChoice = ref('0.25');

  /** The pixels panel. */
  const pixelSizeOptions = ref<SizeOption[]>();
  const pixelSizeChoice = ref<SizeOption>();
  const approximateBleedChoice = ref('0');

  /**
   * Takes the source's size: both lists are built anew and the pixels panel
   * chooses the source's own size; the inches choice and both bleeds stay.
   */
  function setSourceSize(width: number, height: number): void {
    imageWidth.value = width;
    imageHeight.value = height;
    finishedSizeOptions.value = buildFinishedSizeOptions(aspectRatio.value);
    pixelSizeOptions.value = buildPixelSizeOptions(width, height);
    pixelSizeChoice.value = pixelSizeOptions.value[1];
  }

  /**
   * Forgets the source: a picture that failed to load has no size, so the
   * panels show no numbers and cannot save; the inches choice and both bleeds
   * stay for the next picture.
   */
  function forgetSource(): void {
    imageWidth.value = undefined;
    imageHeight.value = undefined;
    finishedSizeOptions.value = undefined;
    pixelSizeOptions.value = undefined;
    pixelSizeChoice.value = undefined;
  }

  return {
    imageWidth,
    imageHeight,
    aspectRatio,
    finishedSizeOptions,
    finishedSizeChoice,
    bleedChoice,
    pixelSizeOptions,
    pixelSizeChoice,
    approximateBleedChoice,
    setSourceSize,
    forgetSource,
  };
}
