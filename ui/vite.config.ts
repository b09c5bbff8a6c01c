/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';

export default defineConfig({
  plugins: [vue()],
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
  },
});
