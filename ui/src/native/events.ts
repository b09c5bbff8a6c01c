// Events from the native side. The window calls window.__orlavoEvent(name,
// payload); this module keeps the page's listeners and tells the native side
// which events are listened to.

import { invoke } from './transport';

export type EventHandler<T = unknown> = (payload: T) => void;
export type Unlisten = () => Promise<void>;

declare global {
  interface Window {
    __orlavoEvent?: (name: string, payload: unknown) => void;
  }
}

const handlers = new Map<string, Set<EventHandler>>();

function deliver(name: string, payload: unknown): void {
  for (const handler of [...(handlers.get(name) ?? [])]) {
    try {
      handler(payload);
    } catch (failure) {
      console.error(`listener of ${name} failed`, failure);
    }
  }
}

window.__orlavoEvent = deliver;

async function unlisten(name: string, handler: EventHandler): Promise<void> {
  const forName = handlers.get(name);
  if (!forName?.delete(handler)) return;
  if (forName.size === 0) {
    handlers.delete(name);
    await invoke('plugin:event|unlisten', { event: name });
  }
}

/**
 * Adds a listener for the native event `name`; resolves with the function that
 * removes it once the native side has accepted the subscription.
 */
export async function listen<T>(name: string, handler: EventHandler<T>): Promise<Unlisten> {
  const anyHandler = handler as EventHandler;
  let forName = handlers.get(name);
  if (!forName) handlers.set(name, (forName = new Set()));
  forName.add(anyHandler);
  try {
    await invoke('plugin:event|listen', { event: name });
  } catch (failure) {
    forName.delete(anyHandler);
    if (forName.size === 0) handlers.delete(name);
    throw failure;
  }
  return () => unlisten(name, anyHandler);
}
