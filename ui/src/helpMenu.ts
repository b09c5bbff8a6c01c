// The application menu: File (open, save from the panel in use, quit) and
// Help (the user guide and the licence, both carried in the program; About,
// the window's own About window), each with the keys people use for them
// elsewhere on the desktop.

import { setApplicationMenu } from './native';

/** The program's version, the build's own (see vite.config.ts). */
export const orlavoVersion = import.meta.env.VITE_ORLAVO_VERSION;

/** Host of the product's web page; set when the program is built. */
export const webHost = import.meta.env.VITE_ORLAVO_WEB_HOST || 'orlavo.app';

export const productPageUrl = `https://${webHost}/content/orlavo/index.html`;

/** What the page does for the File menu; the view sets them once it is mounted. */
export interface FileActions {
  open(): void;
  save(): void;
  /** Shows the user guide carried in the program. */
  guide(): void;
  /** Shows the licence text carried in the program. */
  licence(): void;
}

/** Builds the menu and installs it as the application menu. */
export function buildApplicationMenu(file: FileActions): Promise<unknown> {
  return setApplicationMenu([
    {
      text: '_File',
      items: [
        { id: 'open', text: '_Open…', accelerator: '<Control>o', action: () => file.open() },
        { id: 'save', text: '_Save…', accelerator: '<Control>s', action: () => file.save() },
        { id: 'quit', text: '_Quit', accelerator: '<Control>q', role: 'quit', action: () => undefined },
      ],
    },
    {
      text: '_Help',
      items: [
        {
          id: 'documentation',
          text: 'User _Guide',
          accelerator: 'F1',
          action: () => file.guide(),
        },
        { id: 'license', text: '_License', action: () => file.licence() },
        // The window shows its About window itself (version, licence, the libraries it is built on).
        { id: 'about', text: '_About', role: 'about', action: () => undefined },
      ],
    },
  ]);
}
