// @vitest-environment happy-dom
// @vitest-environment-options { "url": "orlavo://localhost/" }
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { answer, installFakeFetch, type Answer, type RecordedCall } from './native/fakeFetch';

const runScript = (name: string) =>
  (0, eval)(readFileSync(resolve(process.cwd(), '..', 'src', 'shell', 'page-scripts', name), 'utf8'));

let calls: RecordedCall[];
let respond: (name: string) => Answer;

beforeAll(() => {
  runScript('opener-links.js');
  runScript('native-dialogs.js');
});

beforeEach(() => {
  respond = () => answer('json', null);
  ({ calls } = installFakeFetch((name) => respond(name)));
  document.body.innerHTML = '';
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('opener-links.js', () => {
  // The click as the window's listener sees it at the end of its path. (The test document would
  // follow a link while the click passes it; the web view only after the dispatch.)
  const clickOn = (target: HTMLElement, init: MouseEventInit = {}, preventedEarlier = false) => {
    const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...init });
    const path: EventTarget[] = [];
    for (let node: Node | null = target; node; node = node.parentNode) path.push(node);
    path.push(window);
    Object.defineProperty(event, 'composedPath', { value: () => path });
    if (preventedEarlier) event.preventDefault();
    window.dispatchEvent(event);
    return event;
  };

  function link(href: string | null, target = '_blank') {
    const a = document.createElement('a');
    if (href !== null) a.setAttribute('href', href);
    if (target) a.target = target;
    const inner = document.createElement('span');
    inner.textContent = 'guide';
    a.append(inner);
    document.body.append(a);
    return { a, inner };
  }

  test.each([
    ['https://orlavo.app/content/orlavo/index.html#usage', '_blank', {}],
    ['http://example.org/', '', { ctrlKey: true }],
    ['mailto:help@orlavo.app', '', { shiftKey: true }],
    ['tel:+15551234', '_blank', {}],
  ])('%s (target "%s", %o) is handed to the opener', async (href, target, keys) => {
    const { inner } = link(href, target);
    const event = clickOn(inner, keys);
    await Promise.resolve();
    expect(event.defaultPrevented).toBe(true);
    expect(calls.map((c) => [c.name, c.body])).toEqual([['plugin:opener|open_url', { url: new URL(href).href }]]);
  });

  test.each([
    ['a plain click without target', 'https://orlavo.app/', '', {}],
    ['the Alt key', 'https://orlavo.app/', '_blank', { altKey: true }],
    ['the Meta key', 'https://orlavo.app/', '_blank', { metaKey: true }],
    ['another button', 'https://orlavo.app/', '_blank', { button: 1 }],
    ['a same-origin link', 'orlavo://localhost/documentation.html', '_blank', {}],
    ['a script address', 'javascript:void(0)', '_blank', {}],
    ['a file address', 'file:///etc/hosts', '_blank', {}],
    ['a link without href', null, '_blank', {}],
  ])('not taken over: %s', async (_, href, target, init) => {
    const { inner } = link(href, target);
    clickOn(inner, init);
    await Promise.resolve();
    expect(calls).toEqual([]);
  });

  test('not taken over when an earlier handler prevented the default', async () => {
    const { inner } = link('https://orlavo.app/');
    clickOn(inner, {}, true);
    await Promise.resolve();
    expect(calls).toEqual([]);
  });

  test('a refused address does nothing', async () => {
    respond = () => answer('error', { kind: 'general', message: 'Not allowed to open url' });
    const { inner } = link('https://elsewhere.example/');
    expect(clickOn(inner).defaultPrevented).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
});

describe('native-dialogs.js', () => {
  test('alert shows its argument as text in a native message dialog', async () => {
    await (window.alert as unknown as (value: unknown) => Promise<void>)(42);
    await (window.alert as unknown as () => Promise<void>)();
    expect(calls.map((c) => [c.name, c.body])).toEqual([
      ['plugin:dialog|message', { message: '42' }],
      ['plugin:dialog|message', { message: '' }],
    ]);
  });

  test.each([
    [answer('json', true), true],
    [answer('json', false), false],
    [answer('rejected', 'Command plugin:dialog|confirm not allowed by ACL'), false],
  ])('confirm resolves to the answer (%o → %s)', async (reply, expected) => {
    respond = () => reply;
    const confirm = window.confirm as unknown as (value: unknown) => Promise<boolean>;
    await expect(confirm({ toString: () => 'Replace the file?' })).resolves.toBe(expected);
    expect(calls[0].body).toEqual({ message: 'Replace the file?' });
  });
});
