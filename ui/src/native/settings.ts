// The page's choices remembered between runs, in the user's settings file.
// What comes back is whatever the file held: the caller checks it.

import { invoke } from './transport';

/** The `choices` the settings file holds (an object; empty when none were kept). */
export async function loadRememberedChoices(): Promise<unknown> {
  const answer = await invoke<{ choices?: unknown } | null>('plugin:settings|load', {});
  return answer?.choices;
}

/** Replaces the remembered choices; the file is written at once. */
export async function saveRememberedChoices(choices: object): Promise<void> {
  await invoke('plugin:settings|save', { choices });
}
