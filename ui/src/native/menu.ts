// The application menu. The page describes the menu once; a chosen item comes
// back as the "menu" event with its id, and runs the item's action.

import { listen } from './events';
import { invoke } from './transport';

export interface MenuItem {
  id: string;
  /** "_" marks the letter that chooses the item with Alt (in the bar) or alone (in an open menu). */
  text: string;
  /** A key for the whole window: modifiers in angle brackets, then the key ("<Control>o", "F1"). */
  accelerator?: string;
  /** "quit": the window closes itself; "about": it shows its About window; `action` is not run. */
  role?: 'quit' | 'about';
  action: () => void;
}

/** A submenu has no id: only items are ever reported as chosen. */
export interface Submenu {
  text: string;
  items: MenuItem[];
}

const actions = new Map<string, () => void>();
let subscribed: Promise<unknown> | undefined;

function runChosenItem(payload: { id?: string } | null): void {
  const action = payload?.id === undefined ? undefined : actions.get(payload.id);
  action?.();
}

/**
 * Builds a menu of submenus and installs it as the application menu; resolves
 * with what the native side answered to the installation.
 */
export async function setApplicationMenu(submenus: Submenu[]): Promise<unknown> {
  for (const submenu of submenus) {
    for (const item of submenu.items) actions.set(item.id, item.action);
  }
  subscribed ??= listen('menu', runChosenItem);
  await subscribed;
  const description = submenus.map(({ text, items }) => ({
    text,
    items: items.map(({ id, text, accelerator, role }) => ({ id, text, accelerator, role })),
  }));
  const { rid } = await invoke<{ rid: number }>('plugin:menu|new', { items: description });
  return invoke('plugin:menu|set_as_app_menu', { rid });
}
