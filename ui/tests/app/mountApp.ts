// Mounts the page against a scripted native side: every call goes to a
// handler of the test (or answers null), and window events are sent the way
// the window sends them.

import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { vi } from 'vitest';

export interface NativeCall {
  name: string;
  args: unknown;
}

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface Deferred<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (failure: unknown) => void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

export interface FakeContext {
  clearRect: ReturnType<typeof vi.fn>;
  putImageData: ReturnType<typeof vi.fn>;
}

export interface MountedPage {
  wrapper: VueWrapper;
  calls: NativeCall[];
  commands: Record<string, CommandHandler>;
  contexts: Map<HTMLCanvasElement, FakeContext>;
  /** The window sends an event to the page. */
  emit(name: string, payload: unknown): Promise<void>;
  /** Names of the commands called so far, without the facility operations. */
  callNames(): string[];
}

/** Pixels of a preview: `width` × `height` RGBA with a recognisable pattern. */
export function previewBytes(width: number, height: number): ArrayBuffer {
  const bytes = new Uint8Array(width * height * 4);
  for (let i = 0; i < bytes.length; i++) bytes[i] = i % 251;
  return bytes.buffer;
}

export async function mountApp(commands: Record<string, CommandHandler> = {}): Promise<MountedPage> {
  // A fresh page: new listener table in the native module, new view.
  vi.resetModules();
  const transport = await import('../../src/native/transport');
  const calls: NativeCall[] = [];
  vi.mocked(transport.invoke).mockImplementation(async (name: string, args: unknown = {}) => {
    calls.push({ name, args });
    const handler = commands[name];
    return handler ? handler(args as Record<string, unknown>) : null;
  });

  const contexts = new Map<HTMLCanvasElement, FakeContext>();
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
    let context = contexts.get(this);
    if (!context) contexts.set(this, (context = { clearRect: vi.fn(), putImageData: vi.fn() }));
    return context as unknown as CanvasRenderingContext2D;
  } as unknown as typeof HTMLCanvasElement.prototype.getContext);

  // The page's diagnostics go to the console by design; keep the test output to the tests.
  for (const level of ['log', 'warn', 'error'] as const) vi.spyOn(console, level).mockImplementation(() => {});

  const { default: App } = await import('../../src/App.vue');
  const wrapper = mount(App, { attachTo: document.body });
  await flushPromises();

  return {
    wrapper,
    calls,
    commands,
    contexts,
    async emit(name, payload) {
      window.__orlavoEvent?.(name, payload);
      await flushPromises();
    },
    callNames: () => calls.map((c) => c.name).filter((name) => !name.startsWith('plugin:')),
  };
}
