// @vitest-environment happy-dom
import { afterEach, expect, test, vi } from 'vitest';
import { info, message, openPath, openUrl } from '../../src/native';
import { answer, installFakeFetch } from './fakeFetch';

afterEach(() => vi.unstubAllGlobals());

test('log, dialog and opener calls carry the documented arguments', async () => {
  const { calls } = installFakeFetch(() => answer('json', null));
  await info('starting Uint8ClampedArray creation');
  await message('Orlavo Version 1.0.0', { title: 'Orlavo Version' });
  await openUrl('https://orlavo.app/content/orlavo/index.html#usage');
  await openPath('/home/me/out.png');
  expect(calls.map((c) => [c.name, c.body])).toEqual([
    ['plugin:log|log', { level: 3, message: 'starting Uint8ClampedArray creation' }],
    ['plugin:dialog|message', { message: 'Orlavo Version 1.0.0', title: 'Orlavo Version' }],
    ['plugin:opener|open_url', { url: 'https://orlavo.app/content/orlavo/index.html#usage' }],
    ['plugin:opener|open_path', { path: '/home/me/out.png' }],
  ]);
});

test('an address outside the opener\'s scope rejects with the error record', async () => {
  installFakeFetch(() => answer('error', { kind: 'general', message: 'Not allowed to open url' }));
  await expect(openUrl('https://elsewhere.example/')).rejects.toEqual({
    kind: 'general',
    message: 'Not allowed to open url',
  });
});
