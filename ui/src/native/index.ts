// The page's only way to the native side: commands, events, log, menu,
// dialogs and the opener.

export { invoke, releaseBytes, type InvokeArgs } from './transport';
export { listen, type EventHandler, type Unlisten } from './events';
export { onDragDropEvent, type DragDropEvent, type DropPosition } from './dragDrop';
export { info } from './log';
export { message, type MessageOptions } from './dialog';
export { openUrl, openPath, showInFolder, addRecentFile } from './opener';
export { checkPrinterProfile, choosePrinterProfile, type PrinterProfile } from './printerProfile';
export {
  loadRememberedChoices,
  loadSettings,
  loadSourceLimits,
  saveRememberedChoices,
  saveSourceLimits,
  type SourceLimits,
} from './settings';
export { isPagedPath, pdfPages, type PageSize } from './pages';
export { loadPrintRegion, printRegionSideLimit, type PrintRegion } from './printRegion';
export { setApplicationMenu, type MenuItem, type Submenu } from './menu';
export {
  isCommandError,
  type CommandError,
  type CommandErrorKind,
  type ImageDetails,
  type ImageDetailsWithPixels,
  type SaveResult,
} from './records';
export {
  cancelSave,
  innerBleedArguments,
  onSaveProgress,
  outerBleedArguments,
  type OutputSettings,
  type SaveProgress,
} from './saving';
export { chooseBackPicture, loadSheetPlan, sheetArguments, type SheetSettings } from './sheets';
