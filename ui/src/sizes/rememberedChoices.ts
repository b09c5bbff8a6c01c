// The panels' choices as the settings file keeps them between runs, and the
// check of what comes back: the file is outside input, so each value is taken
// only when it is one the panels could have made; anything else is dropped
// on its own and the panel keeps its default for it.

import type { Fit, LengthUnit } from './printPlan';
import { products } from './products';
import { bleedChoicesByUnit, customBleed, type BleedSetting } from './printChoices';
import type { SizeOption, SizeValue } from './sizeOption';
import { cutStyles, cutterChoices, flips, sheetChoices, type CutStyle, type CutterMarks, type Flip, type SheetChoiceValue } from './sheets';

export type RememberedFill = 'stretch' | 'mirror' | 'edge' | 'colour' | 'content';

export interface RememberedFillChoice {
  mode?: RememberedFill;
  colour?: string;
}

export interface RememberedPanel {
  size?: SizeOption;
  bleed?: Partial<Record<LengthUnit, BleedSetting>>;
  fit?: Fit;
  fill?: RememberedFillChoice;
  /** The sheet the print is laid out on (the back picture is chosen anew). */
  sheet?: RememberedSheet;
}

export interface RememberedSheet {
  size?: SheetChoiceValue;
  cut?: CutStyle;
  cutter?: CutterMarks;
  flip?: Flip;
}

export interface RememberedChoices {
  unit?: LengthUnit;
  outer?: RememberedPanel;
  inner?: RememberedPanel;
  /** The fill of both panels, as files written before each panel had its own keep it. */
  fill?: RememberedFillChoice;
  output?: {
    jpegQuality?: 'standard' | 'best';
    marks?: boolean;
    printOutput?: PrintOutputChoice;
    outputCondition?: OutputConditionChoice;
    /** The printer's own profile's path, kept with the condition 'printer' (and only with it). */
    printerProfile?: string;
    intent?: IntentChoice;
    /** Proof colours in the print preview. */
    proof?: boolean;
  };
}

/** The file a save writes: the picture as it is, a PDF/X, or CMYK; for the print shop's condition and intent. */
export type PrintOutputChoice = 'rgb' | 'pdfx4' | 'pdfx1a' | 'cmyk';
/** A condition shipped with the program, or 'printer': the printer's own profile the user chose. */
export type OutputConditionChoice = 'fogra39' | 'gracol' | 'swop' | 'printer';
export type IntentChoice = 'relative' | 'perceptual';
export const printOutputs: readonly PrintOutputChoice[] = ['rgb', 'pdfx4', 'pdfx1a', 'cmyk'];
export const outputConditions: readonly OutputConditionChoice[] = ['fogra39', 'gracol', 'swop'];
/** The longest path of a printer's profile that is remembered. */
export const longestProfilePath = 4096;

/** A path the saves take as a printer's profile: absolute, ending in .icc or .icm in any case. */
export function isProfilePath(value: unknown): value is string {
  return typeof value === 'string' && value.length <= longestProfilePath && value.startsWith('/') && /[^/]\.ic[cm]$/i.test(value);
}
export const intents: readonly IntentChoice[] = ['relative', 'perceptual'];

/** The largest lengths a remembered value may have: a bleed, a print side, a pixel side. */
export const rememberedLimits = {
  bleed: { in: 10, mm: 254 } as Record<LengthUnit, number>,
  side: { in: 1000, mm: 25400 } as Record<LengthUnit, number>,
  pixels: 1_000_000,
};

const units: readonly LengthUnit[] = ['in', 'mm'];
const fits: readonly Fit[] = ['keep', 'crop', 'extend'];
const fills: readonly RememberedFill[] = ['stretch', 'mirror', 'edge', 'colour', 'content'];

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function oneOf<T extends string>(value: unknown, allowed: readonly T[]): T | undefined {
  return typeof value === 'string' && (allowed as readonly string[]).includes(value) ? (value as T) : undefined;
}

/** A number from 0 (or above it, when `positive`) to `largest`, or the empty text when `empty` is allowed. */
function lengthValue(value: unknown, largest: number, { positive = false, whole = false, empty = false } = {}): SizeValue | undefined {
  if (value === '' && empty) return '';
  if (typeof value !== 'number' || !Number.isFinite(value)) return undefined;
  if (value < 0 || (positive && value === 0) || value > largest || (whole && !Number.isInteger(value))) return undefined;
  return value;
}

function readBleed(value: unknown, unit: LengthUnit): BleedSetting | undefined {
  if (!isRecord(value) || typeof value.choice !== 'string') return undefined;
  const choice = value.choice;
  // The empty entry is the list's "Bleed" (none chosen) in the pixels panel.
  if (choice !== '' && choice !== customBleed && !bleedChoicesByUnit[unit].includes(choice)) return undefined;
  const custom = lengthValue(value.custom, rememberedLimits.bleed[unit], { empty: true });
  return { choice, custom: custom ?? '' };
}

function readBleeds(value: unknown): Partial<Record<LengthUnit, BleedSetting>> | undefined {
  if (!isRecord(value)) return undefined;
  const bleeds: Partial<Record<LengthUnit, BleedSetting>> = {};
  for (const unit of units) {
    const bleed = readBleed(value[unit], unit);
    if (bleed) bleeds[unit] = bleed;
  }
  return Object.keys(bleeds).length ? bleeds : undefined;
}

/**
 * An entry of the inches list (`pixels` false) or of the pixels list: a print
 * size known by name, the custom entry, or an entry of the picture's own
 * lists (its id the text of its width, or "default"), each with sides that
 * fit the list.
 */
function readSize(value: unknown, pixels: boolean): SizeOption | undefined {
  if (!isRecord(value) || typeof value.id !== 'string') return undefined;
  const id = value.id;
  const unit = value.unit === undefined ? undefined : oneOf(value.unit, units);
  if (value.unit !== undefined && (unit === undefined || pixels)) return undefined;
  const largest = pixels ? rememberedLimits.pixels : rememberedLimits.side[unit ?? 'mm'];
  const side = (length: unknown) => lengthValue(length, largest, { positive: !pixels || id !== 'custom', whole: pixels, empty: id === 'custom' });
  const width = side(value.width);
  const height = side(value.height);
  if (width === undefined || height === undefined) return undefined;
  if (value.product !== undefined) {
    const product = products.find((known) => known.name === value.product);
    if (!product || id !== `product:${product.name}` || (!pixels && unit !== product.unit)) return undefined;
    return pixels ? { id, width, height, product: product.name } : { id, width, height, unit, product: product.name };
  }
  if (id.startsWith('product:') || unit !== undefined) return undefined;
  if (id !== 'custom' && id !== 'default' && !/^\d+(\.\d+)?$/.test(id)) return undefined;
  return { id, width, height };
}

function readFill(value: unknown): RememberedFillChoice | undefined {
  if (!isRecord(value)) return undefined;
  const mode = oneOf(value.mode, fills);
  const colour = typeof value.colour === 'string' && /^#[0-9a-fA-F]{6}$/.test(value.colour) ? value.colour : undefined;
  return mode || colour ? { ...(mode && { mode }), ...(colour && { colour }) } : undefined;
}

function readSheet(value: unknown): RememberedSheet | undefined {
  if (!isRecord(value)) return undefined;
  const sheet: RememberedSheet = {};
  const size = oneOf(value.size, sheetChoices);
  if (size) sheet.size = size;
  const cut = oneOf(value.cut, cutStyles);
  if (cut) sheet.cut = cut;
  const cutter = oneOf(value.cutter, cutterChoices);
  if (cutter) sheet.cutter = cutter;
  const flip = oneOf(value.flip, flips);
  if (flip) sheet.flip = flip;
  return Object.keys(sheet).length ? sheet : undefined;
}

function readPanel(value: unknown, pixels: boolean): RememberedPanel | undefined {
  if (!isRecord(value)) return undefined;
  const panel: RememberedPanel = {};
  const size = readSize(value.size, pixels);
  if (size) panel.size = size;
  const bleed = readBleeds(value.bleed);
  if (bleed) panel.bleed = bleed;
  const fit = oneOf(value.fit, fits);
  if (fit) panel.fit = fit;
  const fill = readFill(value.fill);
  if (fill) panel.fill = fill;
  const sheet = readSheet(value.sheet);
  if (sheet) panel.sheet = sheet;
  return Object.keys(panel).length ? panel : undefined;
}

/** What the page can take from the settings file's `choices`; anything else there is left out. */
export function readRememberedChoices(value: unknown): RememberedChoices {
  if (!isRecord(value)) return {};
  const choices: RememberedChoices = {};
  const unit = oneOf(value.unit, units);
  if (unit) choices.unit = unit;
  const outer = readPanel(value.outer, false);
  if (outer) choices.outer = outer;
  const inner = readPanel(value.inner, true);
  if (inner) choices.inner = inner;
  const fill = readFill(value.fill);
  if (fill) choices.fill = fill;
  if (isRecord(value.output)) {
    const jpegQuality = oneOf(value.output.jpegQuality, ['standard', 'best'] as const);
    const marks = typeof value.output.marks === 'boolean' ? value.output.marks : undefined;
    const printOutput = oneOf(value.output.printOutput, printOutputs);
    // The printer's own profile comes back with its path, or not at all.
    const printerProfile = value.output.outputCondition === 'printer' && isProfilePath(value.output.printerProfile)
      ? value.output.printerProfile : undefined;
    const outputCondition = printerProfile ? 'printer' : oneOf(value.output.outputCondition, outputConditions);
    const intent = oneOf(value.output.intent, intents);
    const proof = typeof value.output.proof === 'boolean' ? value.output.proof : undefined;
    if (jpegQuality || marks !== undefined || printOutput || outputCondition || intent || proof !== undefined) {
      choices.output = {
        ...(jpegQuality && { jpegQuality }),
        ...(marks !== undefined && { marks }),
        ...(printOutput && { printOutput }),
        ...(outputCondition && { outputCondition }),
        ...(printerProfile && { printerProfile }),
        ...(intent && { intent }),
        ...(proof !== undefined && { proof }),
      };
    }
  }
  return choices;
}
