// @vitest-environment happy-dom
import { afterEach, describe, expect, test, vi } from 'vitest';
import { invoke, releaseBytes } from '../../src/native/transport';
import { answer, bytesAnswer, installFakeFetch } from './fakeFetch';

/** The web extension's side of the fast path: buffers arrive by token, before or after the POST's answer. */
function installSharedBuffers() {
  const arrived = new Map<string, ArrayBuffer>();
  const waiting = new Map<string, (buffer: ArrayBuffer) => void>();
  const released: ArrayBuffer[] = [];
  window.__orlavoShared = {
    release(buffer) {
      released.push(buffer);
    },
    take(token) {
      const buffer = arrived.get(token);
      if (buffer) {
        arrived.delete(token);
        return Promise.resolve(buffer);
      }
      return new Promise((resolve) => waiting.set(token, resolve));
    },
  };
  return {
    released,
    arrive(token: string, buffer: ArrayBuffer) {
      const resolve = waiting.get(token);
      if (resolve) {
        waiting.delete(token);
        resolve(buffer);
      } else {
        arrived.set(token, buffer);
      }
    },
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__orlavoShared;
});

describe('invoke', () => {
  test('posts JSON arguments to the named command and resolves with the parsed value', async () => {
    const { calls } = installFakeFetch(() =>
      answer('json', { original_width: 3000, original_height: 2000, width: 3000, height: 2000 }),
    );
    await expect(invoke('get_image_dimensions', { path: '/photos/a b.jpg' })).resolves.toEqual({
      original_width: 3000,
      original_height: 2000,
      width: 3000,
      height: 2000,
    });
    expect(calls).toEqual([
      {
        url: 'orlavo://localhost/__invoke/get_image_dimensions',
        name: 'get_image_dimensions',
        contentType: 'application/json',
        body: { path: '/photos/a b.jpg' },
      },
    ]);
  });

  test('facility names are escaped in the address; no arguments send an empty object', async () => {
    const { calls } = installFakeFetch(() => answer('json', null));
    await expect(invoke('plugin:dialog|message')).resolves.toBeNull();
    expect(calls[0].url).toBe('orlavo://localhost/__invoke/plugin%3Adialog%7Cmessage');
    expect(calls[0].body).toEqual({});
  });

  test('a raw byte payload goes as octet-stream', async () => {
    const { calls } = installFakeFetch(() => answer('json', null));
    await invoke('some_command', new Uint8Array([1, 2, 3]));
    expect(calls[0].contentType).toBe('application/octet-stream');
  });

  test('"bytes" resolves with an ArrayBuffer of the body', async () => {
    installFakeFetch(() => bytesAnswer(new Uint8Array([255, 0, 0, 255, 0, 255, 0, 255])));
    const buffer = await invoke<ArrayBuffer>('load_image_preview_bytes', { path: '/a.png' });
    expect(buffer).toBeInstanceOf(ArrayBuffer);
    expect([...new Uint8Array(buffer)]).toEqual([255, 0, 0, 255, 0, 255, 0, 255]);
  });

  test('"error" rejects with the CommandError record', async () => {
    installFakeFetch(() => answer('error', { kind: 'img', message: 'The image format could not be determined' }));
    await expect(invoke('get_image_dimensions', { path: '/notes.txt' })).rejects.toEqual({
      kind: 'img',
      message: 'The image format could not be determined',
    });
  });

  test('"error" of a cancelled dialog rejects with the record without a message', async () => {
    installFakeFetch(() => answer('error', { kind: 'userCancelled' }));
    await expect(invoke('select_file')).rejects.toEqual({ kind: 'userCancelled' });
  });

  test('"rejected" rejects with the bridge\'s text', async () => {
    installFakeFetch(() => answer('rejected', 'Command plugin:fs|read_file not allowed by ACL'));
    await expect(invoke('plugin:fs|read_file', { path: '/etc/passwd' })).rejects.toBe(
      'Command plugin:fs|read_file not allowed by ACL',
    );
  });

  test('an answer without the header, or a failed request, rejects with a text', async () => {
    vi.stubGlobal('fetch', async () => new Response('not found', { status: 404 }));
    await expect(invoke('select_file')).rejects.toMatch(/^Unexpected answer to select_file \(status 404/);
    vi.stubGlobal('fetch', async () => {
      throw new TypeError('Load failed');
    });
    await expect(invoke('select_file')).rejects.toMatch(/Could not reach the native side for select_file/);
  });
});

describe('invoke: the shared-memory fast path', () => {
  const preview = new Uint8Array(4 * 600 * 400).fill(7).buffer;

  test('waits for a buffer that arrives after the answer', async () => {
    const shared = installSharedBuffers();
    installFakeFetch(() => answer('shared', { token: 't-1', length: preview.byteLength }));
    let result: ArrayBuffer | undefined;
    const call = invoke<ArrayBuffer>('load_image_preview_bytes', { path: '/big.jpg' }).then((b) => (result = b));
    await settle();
    await settle();
    expect(result).toBeUndefined();
    shared.arrive('t-1', preview);
    await call;
    expect(result).toBe(preview);
  });

  test('takes a buffer that arrived before the answer', async () => {
    const shared = installSharedBuffers();
    shared.arrive('t-2', preview);
    installFakeFetch(() => answer('shared', { token: 't-2', length: preview.byteLength }));
    await expect(invoke('load_image_preview_bytes', { path: '/big.jpg' })).resolves.toBe(preview);
  });

  test('each call takes its own token', async () => {
    const shared = installSharedBuffers();
    const other = new ArrayBuffer(8);
    let token = 0;
    installFakeFetch(() => {
      token += 1;
      return answer('shared', { token: `t-${token}`, length: token === 1 ? preview.byteLength : other.byteLength });
    });
    const first = invoke('load_image_preview_bytes', { path: '/a.png' });
    const second = invoke('load_image_preview_bytes', { path: '/b.png' });
    await settle();
    shared.arrive('t-2', other);
    shared.arrive('t-1', preview);
    await expect(first).resolves.toBe(preview);
    await expect(second).resolves.toBe(other);
  });

  test('rejects with a text when the window provides no fast path', async () => {
    installFakeFetch(() => answer('shared', { token: 't-3', length: 8 }));
    await expect(invoke('load_image_preview_bytes', { path: '/a.png' })).rejects.toMatch(/t-3/);
  });

  test('a buffer the page is done with goes back to the window; without the fast path nothing happens', async () => {
    const shared = installSharedBuffers();
    const preview = new ArrayBuffer(8);
    releaseBytes(preview);
    expect(shared.released).toEqual([preview]);
    delete window.__orlavoShared;
    expect(() => releaseBytes(preview)).not.toThrow();
  });
});
