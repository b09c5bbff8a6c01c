// The sheets a panel can lay its print out on, and what the panel says of
// the sheet's plan. The plan itself is the engine's (the native side answers
// it, load_sheet_plan): the page draws and counts what the save writes.

/** A sheet by the name the native side takes, as the list shows it. */
export const sheetSizes = [
  { id: 'a4', label: 'A4' },
  { id: 'a3', label: 'A3' },
  { id: 'letter', label: 'Letter' },
  { id: 'legal', label: 'Legal' },
  { id: 'tabloid', label: 'Tabloid' },
  { id: 'sra3', label: 'SRA3' },
  { id: '12x18', label: '12 × 18 in' },
  { id: '13x19', label: '13 × 19 in' },
] as const;

export type SheetSizeId = (typeof sheetSizes)[number]['id'];
/** The sheet list's value: none (a single print) or a sheet. */
export type SheetChoiceValue = 'none' | SheetSizeId;
export type CutStyle = 'single' | 'double';
export type CutterMarks = 'none' | '3-mark' | '4-mark';
export type Flip = 'long' | 'short';

export const sheetChoices: readonly SheetChoiceValue[] = ['none', ...sheetSizes.map((sheet) => sheet.id)];
export const cutStyles: readonly CutStyle[] = ['single', 'double'];
export const cutterChoices: readonly CutterMarks[] = ['none', '3-mark', '4-mark'];
export const flips: readonly Flip[] = ['long', 'short'];

/** A rectangle of the sheet, in its pixels. */
export interface SheetRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The sheet's plan as the native side answers it: the sheet in pixels at the print's resolution. */
export interface SheetPlan {
  dpi: number;
  width: number;
  height: number;
  columns: number;
  rows: number;
  per_sheet: number;
  /** Every print turned a quarter clockwise. */
  turned: boolean;
  /** Row by row: where the cut goes, the whole print around it, and the part of it on the sheet. */
  slots: { trim: SheetRect; print: SheetRect; shown: SheetRect }[];
  cut_marks: SheetRect[];
  cutter_marks: SheetRect[];
}

export function sheetLabel(id: SheetSizeId): string {
  return sheetSizes.find((sheet) => sheet.id === id)?.label ?? id;
}

/** "9 per A4 sheet (3 × 3)", and ", turned" when the prints lie on their side. */
export function sheetCountText(plan: Pick<SheetPlan, 'per_sheet' | 'columns' | 'rows' | 'turned'>, sheet: SheetSizeId): string {
  return `${plan.per_sheet} per ${sheetLabel(sheet)} sheet (${plan.columns} × ${plan.rows}${plan.turned ? ', turned' : ''})`;
}

/** A deck's line: "12 pictures on 2 A4 sheets", the pictures laid `perSheet` a sheet. */
export function deckCountText(pictures: number, perSheet: number, sheet: SheetSizeId): string {
  const sheets = Math.ceil(pictures / Math.max(1, perSheet));
  return `${pictures} ${pictures === 1 ? 'picture' : 'pictures'} on ${sheets} ${sheetLabel(sheet)} ${sheets === 1 ? 'sheet' : 'sheets'}`;
}

/** The scale that brings the sheet's longer side to at most `longSide` screen pixels (never enlarged). */
export function sheetScale(plan: Pick<SheetPlan, 'width' | 'height'>, longSide: number): number {
  return Math.min(1, longSide / Math.max(plan.width, plan.height, 1));
}
