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

// The save dialog first, then build, write and answer the SaveResult.
Answer download_image_with_bleed(const ArgumentReader& arguments, FileDialogs& dialogs);
Answer download_image_with_inner_bleed_added(const ArgumentReader& arguments, FileDialogs& dialogs);

}  // namespace orlavo::bridge
