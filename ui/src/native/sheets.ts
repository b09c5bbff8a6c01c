// The sheet of a panel's print: its plan from the native side, the keys the
// plan and the saving commands take, and the open dialog for a back picture.

import type { CutStyle, CutterMarks, Flip, SheetPlan, SheetSizeId } from '../sizes/sheets';
import { invoke } from './transport';

/** A sheet chosen in a panel, as the commands take it. */
export interface SheetSettings {
  sheet: SheetSizeId;
  cut: CutStyle;
  cutter: CutterMarks;
  /** The picture printed behind every print; absent: no back page. */
  back?: string;
  flip: Flip;
  /** The deck: the pictures laid in order, one a slot, over as many sheets as they need; absent: the picture repeated. */
  pictures?: string[];
}

/** The sheet keys of the plan and the saving commands (cut marks follow `cropMarks`). */
export function sheetArguments(settings: SheetSettings): Record<string, unknown> {
  const args: Record<string, unknown> = { sheet: settings.sheet, cut: settings.cut };
  if (settings.cutter !== 'none') args.cutter = settings.cutter;
  if (settings.back) {
    args.back = settings.back;
    args.flip = settings.flip;
  }
  if (settings.pictures?.length) args.pictures = settings.pictures;
  return args;
}

/**
 * The plan of the sheet of a print: `printMode` "size" with the inches
 * panel's saving arguments, "pixels" with the pixels panel's, and the sheet keys.
 */
export function loadSheetPlan(printMode: 'size' | 'pixels', args: Record<string, unknown>): Promise<SheetPlan> {
  return invoke<SheetPlan>('load_sheet_plan', { printMode, ...args });
}

/** The open dialog for the back picture: its path, or a userCancelled failure. */
export function chooseBackPicture(): Promise<string> {
  return invoke<string>('select_file');
}
