// The arguments of the two saving commands. The sizes and the bleed go under
// the keys they always had when they are in inches (a size in millimetres
// goes as `unit`, `printWidth`, `printHeight`; a bleed in millimetres as
// `bleedUnit`, `bleedSize`), and the print-shop choices beside them. `fit`
// is always sent, so that the command plans the file with the same rules the
// panel showed it by (keep proportions where the shapes agree). A save
// reports its rows as it goes and can be cancelled.

import type { Length, PrintRequest } from '../sizes/printPlan';
import { listen, type Unlisten } from './events';
import { invoke } from './transport';

/** What every save may add: "best" JPEG quality (75 when absent) and whether crop marks are drawn. */
export interface OutputSettings {
  jpegQuality?: 'best';
  marks: boolean;
  /** Print colour: a PDF/X or CMYK for the condition, with the intent; absent: the picture as it is. */
  printOutput?: 'pdfx4' | 'pdfx1a' | 'cmyk';
  outputCondition?: string;
  intent?: 'relative' | 'perceptual';
  /** The page of a PDF source that is printed; absent: its first. */
  page?: number;
}

type Arguments = Record<string, unknown>;

function addBleed(args: Arguments, bleed: Length): void {
  if (bleed.unit === 'in') {
    args.bleedSizeInches = bleed.value;
  } else {
    args.bleedUnit = bleed.unit;
    args.bleedSize = bleed.value;
  }
}

function addChoices(args: Arguments, request: Pick<PrintRequest, 'fit' | 'existingBleed'>, output: OutputSettings): Arguments {
  args.fit = request.fit ?? 'keep';
  if (request.existingBleed !== undefined) {
    args.hasBleed = request.existingBleed.value;
    args.hasBleedUnit = request.existingBleed.unit;
  }
  if (output.page !== undefined && output.page > 1) args.page = output.page;
  if (!output.marks) args.cropMarks = false;
  if (output.jpegQuality !== undefined) args.jpegQuality = output.jpegQuality;
  if (output.printOutput !== undefined) {
    args.printOutput = output.printOutput;
    args.outputCondition = output.outputCondition ?? 'fogra39';
    args.intent = output.intent ?? 'relative';
  }
  return args;
}

/** download_image_with_bleed: a trim size in inches or millimetres and a bleed in either. */
export function outerBleedArguments(sourcePath: string, request: PrintRequest, output: OutputSettings): Arguments {
  const args: Arguments = { sourcePath };
  if ((request.unit ?? 'in') === 'in') {
    args.printWidthInches = request.width;
    args.printHeightInches = request.height;
  } else {
    args.unit = request.unit;
    args.printWidth = request.width;
    args.printHeight = request.height;
  }
  addBleed(args, request.bleed);
  return addChoices(args, request, output);
}

/** download_image_with_inner_bleed_added: a final size in pixels (as the entry holds it) and a bleed in either unit. */
export function innerBleedArguments(
  sourcePath: string,
  finalWidthPx: unknown,
  finalHeightPx: unknown,
  request: Pick<PrintRequest, 'bleed' | 'fit' | 'existingBleed'>,
  output: OutputSettings,
): Arguments {
  const args: Arguments = { sourcePath, finalWidthPx, finalHeightPx };
  addBleed(args, request.bleed);
  return addChoices(args, request, output);
}

/** Rows of the save under way: sent by the native side as they are done. */
export interface SaveProgress {
  rowsDone: number;
  rowsTotal: number;
}

/** Tells `handler` of the save's rows as they are done; resolves once listening. */
export function onSaveProgress(handler: (progress: SaveProgress) => void): Promise<Unlisten> {
  return listen<SaveProgress>('save-progress', handler);
}

/** Stops the save under way: its command then fails with kind "cancelled" and leaves no file. */
export async function cancelSave(): Promise<void> {
  await invoke('cancel_save');
}
