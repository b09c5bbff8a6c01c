/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Host of the product's web page that the Help menu opens. */
  readonly VITE_ORLAVO_WEB_HOST?: string;
  /** The program's version (CMake's project version), filled in by vite.config.ts. */
  readonly VITE_ORLAVO_VERSION: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}

declare module '*.vue' {
  import type { DefineComponent } from 'vue';
  const component: DefineComponent<object, object, unknown>;
  export default component;
}
