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

const fileActions = { open: vi.fn(), save: vi.fn(), guide: vi.fn(), licence: vi.fn() };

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
              { id: 'about', text: '_About', role: 'about' },
            ],
          },
        ],
      },
    ],
    ['plugin:menu|set_as_app_menu', { rid: 7 }],
  ]);
});

test('the guide and the licence show inside the page, About is the window\'s own: nothing leaves the program', async () => {
  const { buildApplicationMenu } = await import('../src/helpMenu');
  await buildApplicationMenu(fileActions);
  calls.length = 0;
  await choose('about');
  await choose('license');
  await choose('documentation');
  await choose('unknown');
  expect(namesAndArgs()).toEqual([]);
  expect(fileActions.licence).toHaveBeenCalledTimes(1);
  expect(fileActions.guide).toHaveBeenCalledTimes(1);
  await choose('open');
  await choose('save');
  expect(fileActions.open).toHaveBeenCalledTimes(1);
  expect(fileActions.save).toHaveBeenCalledTimes(1);
});

test('the version and the web page\'s host are the ones the build passes', async () => {
  expect(projectVersion).toMatch(/^\d+\.\d+\.\d+$/);
  vi.stubEnv('VITE_ORLAVO_VERSION', '2.7.1');
  vi.stubEnv('VITE_ORLAVO_WEB_HOST', 'print.example.org');
  const { orlavoVersion, productPageUrl } = await import('../src/helpMenu');
  expect(orlavoVersion).toBe('2.7.1');
  expect(productPageUrl).toBe('https://print.example.org/content/orlavo/index.html');
});

test('a refused menu rejects the build, which the start-up only logs', async () => {
  respond = (name) => (name === 'plugin:menu|new' ? answer('rejected', 'Command plugin:menu|new not allowed by ACL') : answer('json', null));
  const { buildApplicationMenu } = await import('../src/helpMenu');
  await expect(buildApplicationMenu(fileActions)).rejects.toBe('Command plugin:menu|new not allowed by ACL');
});
