// Records for the program's log, through the log facility.

import { invoke } from './transport';

/** The facility's level numbers: 1 trace, 2 debug, 3 info, 4 warn, 5 error. */
const infoLevel = 3;

/** Writes `message` to the program's log at information level. */
export async function info(message: string): Promise<void> {
  await invoke('plugin:log|log', { level: infoLevel, message });
}
