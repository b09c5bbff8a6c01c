#pragma once
// The bodies of the commands. Each reads its arguments in the table's
// order (the first refusal is the answer and nothing else happens), does its
// work and converts the outcome into the answer the page receives.

#include "bridge/answer.hpp"
#include "bridge/argument_reader.hpp"
#include "bridge/file_dialogs.hpp"

namespace orlavo::bridge {

// The open dialog with "Images" and a filter per readable format: the chosen path as a JSON string, or userCancelled.
Answer select_file(const ArgumentReader& arguments, FileDialogs& dialogs);

// A printer's own CMYK output profile for the saves and the proof: the open
// dialog of ICC profiles (*.icc, *.icm), or `path` as remembered, checked by
// the engine; {"path", "description", "totalInk"}, userCancelled, or the
// refusal naming what is wrong with the file.
Answer choose_printer_profile(const ArgumentReader& arguments, FileDialogs& dialogs);
Answer check_printer_profile(const ArgumentReader& arguments, FileDialogs& dialogs);

// `path`: the source's ImageDetails; a PNG's size comes from its header alone.
Answer get_image_dimensions(const ArgumentReader& arguments, FileDialogs& dialogs);
// `path`: the whole source as 4-sample pixel data.
Answer load_image_preview_bytes(const ArgumentReader& arguments, FileDialogs& dialogs);
// Both take the optional `page` (from 1) of a PDF source, as every bleed command does.
// `path` of a PDF: {"pages":[{"width_inches":W,"height_inches":H},...]}, each
// page's own size in print in order.
Answer get_pdf_pages(const ArgumentReader& arguments, FileDialogs& dialogs);

// `path`, `printWidthInches`, `printHeightInches`, `bleedSizeInches`: the size of
// the image with outer bleed (all four fields), or its 3-sample pixel data.
Answer load_image_with_bleed_image_details(const ArgumentReader& arguments, FileDialogs& dialogs);
// With `previewWidth` and `previewHeight`: the print at that size (the same
// plan, fill and marks from a reduced decode kept for the next change), and a
// request made stale by a newer one gives up.
Answer load_image_with_bleed_bytes(const ArgumentReader& arguments, FileDialogs& dialogs);
// The saving command's arguments (`sourcePath`, `finalWidthPx`, ...): the
// pixels mode's print as 3-sample pixel data, screen-sized as above.
Answer load_image_with_inner_bleed_bytes(const ArgumentReader& arguments, FileDialogs& dialogs);

// `printMode` ("size": the outer arguments, "pixels": the inner ones), the
// saving command's arguments and a `sheet` (sheet_arguments.hpp): the plan of
// that sheet of the print, from the source's header: {"dpi", "width",
// "height" (the sheet in pixels at the print's resolution), "columns",
// "rows", "per_sheet", "turned", "slots": [{"trim", "print", "shown"}],
// "cuts_x", "cuts_y", "cut_marks", "cutter_marks"}, each rectangle
// {"x", "y", "width", "height"}.
Answer load_sheet_plan(const ArgumentReader& arguments, FileDialogs& dialogs);

// The save dialog first, then build, write and answer the SaveResult; with a
// `sheet`, the sheet of the print (sheet_commands.hpp).
Answer download_image_with_bleed(const ArgumentReader& arguments, FileDialogs& dialogs);
Answer download_image_with_inner_bleed_added(const ArgumentReader& arguments, FileDialogs& dialogs);

}  // namespace orlavo::bridge
