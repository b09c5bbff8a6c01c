// The records that commands answer with.

// "userCancelled": a dialog was cancelled; "cancelled": a save stopped by its
// Cancel; "superseded": work given up for a newer request.
export type CommandErrorKind = 'img' | 'io' | 'userCancelled' | 'general' | 'cancelled' | 'superseded';

/** The failure record of every command; `message` is absent for "userCancelled". */
export interface CommandError {
  kind: CommandErrorKind;
  message?: string;
}

export interface ImageDetails {
  original_width: number;
  original_height: number;
  width: number;
  height: number;
  /** A drawing's (SVG, PDF) own size in print, in inches; absent for a picture. */
  print_width_inches?: number;
  print_height_inches?: number;
}

/** ImageDetails with the preview's RGBA bytes attached. */
export interface ImageDetailsWithPixels extends ImageDetails {
  rgba: ArrayBuffer;
}

export interface SaveResult {
  message: string;
  file_path: string;
}

export function isCommandError(failure: unknown): failure is CommandError {
  return typeof failure === 'object' && failure !== null && typeof (failure as CommandError).kind === 'string';
}
