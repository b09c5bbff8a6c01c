// A printer's own CMYK output profile: chosen in the native open dialog of ICC
// profiles, or a remembered one checked again. The native side checks the
// file (whole, at most 16 MiB, an output profile of CMYK) and answers its
// description; a refusal is the CommandError naming what is wrong.

import { invoke } from './transport';

export interface PrinterProfile {
  path: string;
  /** The description the profile gives itself (its file name when it has none). */
  description: string;
  /** The most ink its tables reach, in percent. */
  totalInk: number;
}

function profileOf(answer: unknown): PrinterProfile {
  const record = answer as Partial<PrinterProfile> | null;
  if (typeof record?.path !== 'string' || typeof record.description !== 'string') {
    throw `The native side answered no profile: ${JSON.stringify(answer)}`;
  }
  return { path: record.path, description: record.description, totalInk: Number(record.totalInk) };
}

/** The open dialog of ICC profiles; rejects with userCancelled when it is dismissed. */
export async function choosePrinterProfile(): Promise<PrinterProfile> {
  return profileOf(await invoke('choose_printer_profile', {}));
}

/** The profile at `path`, as it is now. */
export async function checkPrinterProfile(path: string): Promise<PrinterProfile> {
  return profileOf(await invoke('check_printer_profile', { path }));
}
