// File drags over the window, as the page sees them.

import { listen } from './events';

export interface DropPosition {
  x: number;
  y: number;
}

export type DragDropEvent =
  | { type: 'enter'; paths: string[]; position: DropPosition }
  | { type: 'over'; position: DropPosition }
  | { type: 'drop'; paths: string[]; position: DropPosition }
  | { type: 'leave' };

interface DragPayload {
  paths?: string[];
  position?: DropPosition;
}

const origin: DropPosition = { x: 0, y: 0 };

/**
 * Subscribes `handler` to the window's four drag events; resolves with a
 * function that ends all four subscriptions.
 */
export async function onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<() => Promise<void>> {
  const subscriptions = await Promise.all([
    listen<DragPayload>('drag-enter', (payload) =>
      handler({ type: 'enter', paths: payload?.paths ?? [], position: payload?.position ?? origin }),
    ),
    listen<DragPayload>('drag-over', (payload) => handler({ type: 'over', position: payload?.position ?? origin })),
    listen<DragPayload>('drag-drop', (payload) =>
      handler({ type: 'drop', paths: payload?.paths ?? [], position: payload?.position ?? origin }),
    ),
    listen<null>('drag-leave', () => handler({ type: 'leave' })),
  ]);
  return async () => {
    await Promise.all(subscriptions.map((unlisten) => unlisten()));
  };
}
