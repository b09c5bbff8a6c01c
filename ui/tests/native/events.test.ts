// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { answer, installFakeFetch, type RecordedCall } from './fakeFetch';

let calls: RecordedCall[];
let refuse: Set<string>;

beforeEach(() => {
  // Each test starts with a fresh listener table.
  vi.resetModules();
  refuse = new Set();
  ({ calls } = installFakeFetch((name) =>
    refuse.has(name) ? answer('rejected', `Command ${name} not allowed by ACL`) : answer('json', null),
  ));
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__orlavoEvent;
});

const emit = (name: string, payload: unknown) => window.__orlavoEvent?.(name, payload);

describe('listen and unlisten', () => {
  test('subscribes with the native side, delivers payloads, and unsubscribes after the last listener', async () => {
    const { listen } = await import('../../src/native/events');
    const first: unknown[] = [];
    const second: unknown[] = [];
    const stopFirst = await listen('menu', (payload) => first.push(payload));
    const stopSecond = await listen('menu', (payload) => second.push(payload));
    emit('menu', { id: 'about' });
    emit('other', { id: 'ignored' });
    expect(first).toEqual([{ id: 'about' }]);
    expect(second).toEqual([{ id: 'about' }]);

    await stopFirst();
    emit('menu', { id: 'license' });
    expect(first).toHaveLength(1);
    expect(second).toHaveLength(2);
    expect(calls.map((c) => c.name)).toEqual(['plugin:event|listen', 'plugin:event|listen']);

    await stopSecond();
    await stopSecond(); // a second call changes nothing
    expect(calls.map((c) => [c.name, c.body])).toEqual([
      ['plugin:event|listen', { event: 'menu' }],
      ['plugin:event|listen', { event: 'menu' }],
      ['plugin:event|unlisten', { event: 'menu' }],
    ]);
  });

  test('a refused subscription rejects and leaves no listener behind', async () => {
    const { listen } = await import('../../src/native/events');
    refuse.add('plugin:event|listen');
    const heard: unknown[] = [];
    await expect(listen('menu', (payload) => heard.push(payload))).rejects.toBe(
      'Command plugin:event|listen not allowed by ACL',
    );
    emit('menu', { id: 'about' });
    expect(heard).toEqual([]);
  });

  test('a failing listener does not keep the others from hearing', async () => {
    const { listen } = await import('../../src/native/events');
    const heard: unknown[] = [];
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await listen('menu', () => {
      throw new Error('broken');
    });
    await listen('menu', (payload) => heard.push(payload));
    emit('menu', { id: 'about' });
    expect(heard).toEqual([{ id: 'about' }]);
  });
});

test('the window\'s drag events become enter, over, drop and leave', async () => {
  const { onDragDropEvent } = await import('../../src/native/dragDrop');
  const events: unknown[] = [];
  const stop = await onDragDropEvent((event) => events.push(event));
  expect(calls.map((c) => c.body)).toEqual([
    { event: 'drag-enter' },
    { event: 'drag-over' },
    { event: 'drag-drop' },
    { event: 'drag-leave' },
  ]);
  emit('drag-enter', { paths: ['/a.png'], position: { x: 1, y: 2 } });
  emit('drag-over', { position: { x: 3, y: 4 } });
  emit('drag-drop', { paths: ['/a.png', '/b.png'], position: { x: 5, y: 6 } });
  emit('drag-leave', null);
  expect(events).toEqual([
    { type: 'enter', paths: ['/a.png'], position: { x: 1, y: 2 } },
    { type: 'over', position: { x: 3, y: 4 } },
    { type: 'drop', paths: ['/a.png', '/b.png'], position: { x: 5, y: 6 } },
    { type: 'leave' },
  ]);
  await stop();
  emit('drag-leave', null);
  expect(events).toHaveLength(4);
});
