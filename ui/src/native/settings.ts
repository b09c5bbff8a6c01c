// The page's choices remembered between runs, in the user's settings file.
// What comes back is whatever the file held: the caller checks it.

import { invoke } from './transport';

/** The `choices` the settings file holds (an object; empty when none were kept). */
export async function loadRememberedChoices(): Promise<unknown> {
  return (await loadSettings()).choices;
}

/**
 * The remembered choices, and once in a run, when a damaged settings file was
 * set aside at the start, the sentence saying so.
 */
export async function loadSettings(): Promise<{ choices?: unknown; notice?: string }> {
  const answer = await invoke<{ choices?: unknown; notice?: unknown } | null>('plugin:settings|load', {});
  return { choices: answer?.choices, ...(typeof answer?.notice === 'string' && { notice: answer.notice }) };
}

/** Replaces the remembered choices; the file is written at once. */
export async function saveRememberedChoices(choices: object): Promise<void> {
  await invoke('plugin:settings|save', { choices });
}

/** The source limits the window reads with (null: the built-in one), and the built-in source memory limit. */
export interface SourceLimits {
  maxPixels: number | null;
  maxSourceMemory: number | null;
  defaultSourceMemory: number;
}

/** The source limits the window reads with now. */
export async function loadSourceLimits(): Promise<SourceLimits> {
  return invoke<SourceLimits>('plugin:settings|limits', {});
}

/** New source limits (bytes for the memory; null: the built-in one), used from the next load and remembered. */
export async function saveSourceLimits(limits: Pick<SourceLimits, 'maxPixels' | 'maxSourceMemory'>): Promise<SourceLimits> {
  return invoke<SourceLimits>('plugin:settings|set_limits', limits);
}
