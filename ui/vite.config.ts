/// <reference types="vitest/config" />
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { defineConfig, type Plugin } from 'vite';
import vue from '@vitejs/plugin-vue';

/**
 * The program's version, whose one source is the project() line of the top
 * CMakeLists.txt: the CMake build passes it in VITE_ORLAVO_VERSION, a build or
 * a test run without CMake reads that line itself.
 */
function programVersion(): string {
  const passed = process.env.VITE_ORLAVO_VERSION;
  if (passed) return passed;
  const cmakeLists = readFileSync(new URL('../CMakeLists.txt', import.meta.url), 'utf8');
  const found = /^project\(\s*orlavo\s+VERSION\s+([0-9][0-9.]*)/m.exec(cmakeLists);
  if (!found) throw new Error('../CMakeLists.txt has no project(orlavo VERSION ...) line');
  return found[1];
}

const version = programVersion();
// The page reads it as import.meta.env.VITE_ORLAVO_VERSION.
process.env.VITE_ORLAVO_VERSION = version;

/** The user guide is copied from public/ as it is; its version mark is filled in afterwards. */
function userGuideVersion(): Plugin {
  const mark = '%ORLAVO_VERSION%';
  return {
    name: 'orlavo-user-guide-version',
    apply: 'build',
    writeBundle(options) {
      const guide = join(options.dir ?? 'dist', 'documentation.html');
      const text = readFileSync(guide, 'utf8');
      if (!text.includes(mark)) this.error(`${guide} has no ${mark} to fill in`);
      writeFileSync(guide, text.replaceAll(mark, version));
    },
  };
}

/**
 * The licence text, one file for the package and the program: packaging/LICENSE
 * goes into the page's files as licence.txt, which Help → License shows and
 * the About window reads.
 */
function licenceText(): Plugin {
  return {
    name: 'orlavo-licence-text',
    apply: 'build',
    writeBundle(options) {
      const text = readFileSync(new URL('../packaging/LICENSE', import.meta.url), 'utf8');
      writeFileSync(join(options.dir ?? 'dist', 'licence.txt'), text);
    },
  };
}

export default defineConfig({
  plugins: [vue(), userGuideVersion(), licenceText()],
  // The page is served from the root of its own origin, and only from there.
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Modern web view only: no preload polyfill.
    modulePreload: { polyfill: false },
  },
  test: {
    // Tests that need a document say so in their first line.
    environment: 'node',
    include: ['tests/**/*.test.ts'],
    // Mounting the whole page takes seconds on a busy two-core machine.
    testTimeout: 30_000,
    // Frames (the user guide) are not loaded: the tests have no server behind them.
    environmentOptions: { happyDOM: { settings: { disableIframePageLoading: true } } },
  },
});
