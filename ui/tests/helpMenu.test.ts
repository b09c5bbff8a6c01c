// @vitest-environment happy-dom
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { answer, installFakeFetch, type Answer, type RecordedCall } from './native/fakeFetch';

/** The version the build gives the program: CMake's project version. */
const projectVersion = /^project\(orlavo VERSION ([0-9.]+)/m.exec(
  readFileSync(resolve(process.cwd(), '../CMakeLists.txt'), 'utf8'),
)?.[1];

let calls: RecordedCall[];
let respond: (name: string) => Answer;

beforeEach(() => {
  vi.resetModules();
  respond = (name) => (name === 'plugin:menu|new' ? answer('json', { rid: 7 }) : answer('json', null));
  ({ calls } = installFakeFetch((name) => respond(name)));
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.unstubAllEnvs();
  vi.restoreAllMocks();
});

const choose = async (id: string) => {
  window.__orlavoEvent?.('menu', { id });
  await new Promise((resolve) => setTimeout(resolve, 0));
};
const namesAndArgs = () => calls.map((c) => [c.name, c.body]);

const fileActions = { open: vi.fn(), save: vi.fn() };

test('builds File and Help with their mnemonics and keys, and installs them as the application menu', async () => {
  const { buildApplicationMenu } = await import('../src/helpMenu');
  await buildApplicationMenu(fileActions);
  expect(namesAndArgs()).toEqual([
    ['plugin:event|listen', { event: 'menu' }],
    [
      'plugin:menu|new',
      {
        items: [
          {
            text: '_File',
            items: [
              { id: 'open', text: '_Open…', accelerator: '<Control>o' },
              { id: 'save', text: '_Save…', accelerator: '<Control>s' },
              { id: 'quit', text: '_Quit', accelerator: '<Control>q', role: 'quit' },
            ],
          },
          {
            text: '_Help',
            items: [
              { id: 'documentation', text: 'User _Guide', accelerator: 'F1' },
              { id: 'license', text: '_License' },
              { id: 'about', text: '_About' },
            ],
          },
        ],
      },
    ],
    ['plugin:menu|set_as_app_menu', { rid: 7 }],
  ]);
});

test('About shows the version; License and the guide open the product page; File runs the page\'s actions', async () => {
  expect(projectVersion).toMatch(/^\d+\.\d+\.\d+$/);
  const { buildApplicationMenu } = await import('../src/helpMenu');
  await buildApplicationMenu(fileActions);
  calls.length = 0;
  await choose('about');
  await choose('license');
  await choose('documentation');
  await choose('unknown');
  expect(namesAndArgs()).toEqual([
    ['plugin:dialog|message', { message: `Orlavo Version ${projectVersion}`, title: 'Orlavo Version' }],
    ['plugin:opener|open_url', { url: 'https://orlavo.app/content/orlavo/index.html#license' }],
    ['plugin:opener|open_url', { url: 'https://orlavo.app/content/orlavo/index.html#usage' }],
  ]);
  await choose('open');
  await choose('save');
  expect(fileActions.open).toHaveBeenCalledTimes(1);
  expect(fileActions.save).toHaveBeenCalledTimes(1);
});

test('the web page\'s host is a build setting', async () => {
  vi.stubEnv('VITE_ORLAVO_WEB_HOST', 'print.example.org');
  const { buildApplicationMenu } = await import('../src/helpMenu');
  await buildApplicationMenu(fileActions);
  calls.length = 0;
  await choose('license');
  expect(calls[0].body).toEqual({ url: 'https://print.example.org/content/orlavo/index.html#license' });
});

test('the version is the one the build passes', async () => {
  vi.stubEnv('VITE_ORLAVO_VERSION', '2.7.1');
  const { buildApplicationMenu } = await import('../src/helpMenu');
  await buildApplicationMenu(fileActions);
  calls.length = 0;
  await choose('about');
  expect(calls[0].body).toEqual({ message: 'Orlavo Version 2.7.1', title: 'Orlavo Version' });
});

test('failures of the dialog and the opener go to the console only', async () => {
  const { buildApplicationMenu } = await import('../src/helpMenu');
  await buildApplicationMenu(fileActions);
  const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
  respond = () => answer('error', { kind: 'general', message: 'refused' });
  await choose('about');
  await choose('documentation');
  expect(consoleError).toHaveBeenCalledTimes(2);
});

test('a refused menu rejects the build, which the start-up only logs', async () => {
  respond = (name) => (name === 'plugin:menu|new' ? answer('rejected', 'Command plugin:menu|new not allowed by ACL') : answer('json', null));
  const { buildApplicationMenu } = await import('../src/helpMenu');
  await expect(buildApplicationMenu(fileActions)).rejects.toBe('Command plugin:menu|new not allowed by ACL');
});
