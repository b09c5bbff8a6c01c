// The desktop entry offers Orlavo for every MIME type the format table gives
// a readable format, so a format added to the table is not left out of "Open
// With".

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "bleed/formats/format_table.hpp"

namespace orlavo::bleed {
namespace {

std::set<std::string> desktop_mime_types() {
  std::ifstream entry(ORLAVO_FIXTURES_DIR "/../../packaging/app.orlavo.desktop.desktop");
  std::set<std::string> types;
  for (std::string line; std::getline(entry, line);) {
    if (line.rfind("MimeType=", 0) == 0) {
      std::istringstream list(line.substr(9));
      for (std::string type; std::getline(list, type, ';');) {
        types.insert(type);
      }
    }
  }
  return types;
}

TEST(FormatMimeTypes, EveryReadableFormatsTypeIsInTheDesktopEntry) {
  const auto offered = desktop_mime_types();
  ASSERT_FALSE(offered.empty());
  for (const FormatRow& row : image_formats()) {
    std::istringstream types{std::string(row.mime_types)};
    for (std::string type; types >> type;) {
      if (row.decode != nullptr) {
        EXPECT_TRUE(offered.contains(type)) << row.name << ": " << type;
      }
    }
  }
  // The drawings, by name: a table that lost their types would pass above.
  EXPECT_EQ(format_row(ImageFormat::Svg).mime_types, "image/svg+xml image/svg+xml-compressed");
  EXPECT_EQ(format_row(ImageFormat::Pdf).mime_types, "application/pdf");
}

}  // namespace
}  // namespace orlavo::bleed
