// @vitest-environment happy-dom
// The window's source limits: shown as the native side holds them, sent back
// as whole numbers (the memory in bytes) or null for the built-in one.
import { flushPromises } from '@vue/test-utils';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { mountApp, type MountedPage } from './mountApp';

vi.mock('../../src/native/transport', () => ({
  invokeBase: 'orlavo://localhost/__invoke/',
  invoke: vi.fn(),
  releaseBytes: vi.fn(),
}));

const MiB = 1024 * 1024;
let page: MountedPage | undefined;

afterEach(() => {
  page?.wrapper.unmount();
  page = undefined;
  vi.restoreAllMocks();
});

const field = (target: MountedPage, id: string) => target.wrapper.get(`#sourceLimits #${id}`);
const sent = (target: MountedPage) =>
  target.calls.filter((c) => c.name === 'plugin:settings|set_limits').map((c) => c.args);

describe('the source limits', () => {
  test('come from the native side and go back as they are typed, before any picture', async () => {
    let held = { maxPixels: 24000000 as number | null, maxSourceMemory: null as number | null, defaultSourceMemory: 512 * MiB };
    page = await mountApp({
      'plugin:settings|limits': () => held,
      'plugin:settings|set_limits': (args) => {
        held = { ...held, ...(args as { maxPixels: number | null; maxSourceMemory: number | null }) };
        return held;
      },
    });
    expect((field(page, 'pixelLimit').element as HTMLInputElement).value).toBe('24000000');
    expect((field(page, 'memoryLimit').element as HTMLInputElement).value).toBe('');
    expect(field(page, 'memoryLimit').attributes('placeholder')).toBe('512');

    const cases: [string, string, string, Record<string, unknown>][] = [
      ['memory in MiB goes as bytes', 'memoryLimit', ' 2048 ', { maxPixels: 24000000, maxSourceMemory: 2048 * MiB }],
      ['an empty field is the built-in limit', 'pixelLimit', '', { maxPixels: null, maxSourceMemory: 2048 * MiB }],
    ];
    for (const [what, id, text, expected] of cases) {
      await field(page, id).setValue(text);
      await field(page, id).trigger('change');
      await flushPromises();
      expect(sent(page).at(-1), what).toEqual(expected);
    }
    expect(page.wrapper.find('#sourceLimits .error-block').exists()).toBe(false);
  });

  test('a field that is not a whole number of 1 or more is refused on the page and nothing is sent', async () => {
    page = await mountApp({
      'plugin:settings|limits': () => ({ maxPixels: null, maxSourceMemory: null, defaultSourceMemory: 512 * MiB }),
    });
    for (const text of ['lots', '0', '1.5', '-3', '1e9']) {
      await field(page, 'pixelLimit').setValue(text);
      await field(page, 'pixelLimit').trigger('change');
      await flushPromises();
      expect(page.wrapper.get('#sourceLimits .error-block').text(), text).toBe(
        'A limit is a whole number of 1 or more, or empty for the built-in one.',
      );
    }
    expect(sent(page)).toEqual([]);
  });
});
