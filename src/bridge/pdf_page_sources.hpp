#pragma once
// Which page of a PDF a command reads. The readers read a document's first
// page; a later page is copied into a document of its own once (qpdf, with
// its boxes, resources and fonts) and read from there, the same file for
// every command that asks for it, so a screen-sized preview kept for the
// next change stays good. The copies live in one private folder of this
// process (mkdtemp, 0700, under the system's temporary folder), made again
// when the document changes, and removed when the process ends.

#include <cstdint>
#include <string>

#include "base/failure.hpp"
#include "bridge/argument_reader.hpp"

namespace orlavo::bridge {

// The optional `page` (from 1): 1 when absent; 0 is refused.
Decoded<std::uint32_t> read_page(const ArgumentReader& arguments);

// The file to read page `page` of the source at `path` from: the path itself
// for page 1, the page's copy for a later page of a PDF. Kind img when the
// source is not a PDF ("The source has 1 page, no page N"), when the document
// has no such page or cannot be read, kind io when the copy cannot be made.
orlavo::Result<std::string> page_source_path(const std::string& path, std::uint32_t page);

}  // namespace orlavo::bridge
