#pragma once
// Sheets in the window: the plan of a sheet of the panel's print (what the
// page shows and draws), and the save of that sheet, each by the engine's
// own path (bleed/compose/sheet_job.hpp), the one orlavo-batch takes.

#include "bleed/compose/bleed_job.hpp"
#include "bridge/answer.hpp"
#include "bridge/bleed_arguments.hpp"
#include "bridge/file_dialogs.hpp"
#include "bridge/sheet_arguments.hpp"

namespace orlavo::bridge {

// The save dialog for a sheet made from `source_path`: as for a print, the
// name proposed with "-sheet.pdf" ("photo.jpg" → "photo-sheet.pdf").
SaveDialog sheet_save_dialog_for(std::string_view source_path);

// The save dialog, then the sheet built and written (a PDF, or one raster
// file a page by the extension chosen) with the save's progress (the rows of
// the print as it is composed) and its Cancel. In print colour (the
// request's output: PDF/X, CMYK, its condition and intent) the deck is
// converted and written as orlavo-batch's sheets are, a format that cannot
// carry it refused before any picture is read. Answers the SaveResult of the
// first file written.
Answer save_sheet_with_dialog(const BleedArguments& request, const SheetArguments& sheet, FileDialogs& dialogs,
                              bleed::BleedJob::SaveProgress progress);

}  // namespace orlavo::bridge
