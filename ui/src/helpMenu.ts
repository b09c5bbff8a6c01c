// The Help menu: the version, and the licence and usage sections of the
// product's web page.

import { message, openUrl, setApplicationMenu } from './native';

/** The program's version, the build's own (see vite.config.ts). */
export const orlavoVersion = import.meta.env.VITE_ORLAVO_VERSION;

/** Host of the product's web page; set when the program is built. */
export const webHost = import.meta.env.VITE_ORLAVO_WEB_HOST || 'orlavo.app';

export const productPageUrl = `https://${webHost}/content/orlavo/index.html`;

function ignoreFailure(what: string): (failure: unknown) => void {
  return (failure) => console.error(`${what} failed`, failure);
}

/** Builds the Help menu and installs it as the application menu. */
export function buildHelpMenu(): Promise<unknown> {
  return setApplicationMenu([
    {
      text: 'Help',
      items: [
        {
          id: 'about',
          text: 'About',
          action: () => {
            message(`Orlavo Version ${orlavoVersion}`, { title: 'Orlavo Version' }).catch(ignoreFailure('About'));
          },
        },
        {
          id: 'license',
          text: 'License',
          action: () => {
            openUrl(`${productPageUrl}#license`).catch(ignoreFailure('Opening the licence'));
          },
        },
        {
          id: 'documentation',
          text: 'Documentation',
          action: () => {
            openUrl(`${productPageUrl}#usage`).catch(ignoreFailure('Opening the documentation'));
          },
        },
      ],
    },
  ]);
}
