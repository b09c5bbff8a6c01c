// Hands addresses and files to the system's default handlers.

import { invoke } from './transport';

export async function openUrl(url: string): Promise<void> {
  await invoke('plugin:opener|open_url', { url });
}

export async function openPath(path: string): Promise<void> {
  await invoke('plugin:opener|open_path', { path });
}

/** Shows a saved file in the desktop's file manager (or opens its folder). */
export async function showInFolder(path: string): Promise<void> {
  await invoke('plugin:opener|reveal_item_in_dir', { path });
}

/** Puts a file the page opened or saved among the desktop's recent files. */
export async function addRecentFile(path: string): Promise<void> {
  await invoke('plugin:recent|add', { path });
}
