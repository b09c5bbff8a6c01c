// The file a command reads a PDF's page from: the document itself for page 1,
// one copy of a later page for every command that asks while the document
// stays as it was, a new copy once it changes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "bridge/pdf_page_sources.hpp"
#include "support/pdf_reading.hpp"
#include "support/temp_dir.hpp"

namespace orlavo::test {
namespace {

// A document of two pages, the second `inches` wide and 2 in high.
void write_document(const TempDir& dir, const std::string& pdf, int inches) {
  for (const auto& [stem, wide] : {std::pair{"a", 3}, std::pair{"b", inches}}) {
    std::ofstream(dir.file(std::string(stem) + ".svg"))
        << "<svg xmlns='http://www.w3.org/2000/svg' width='" << wide << "in' height='2in'/>";
    ASSERT_EQ(run_tool({"rsvg-convert", "-f", "pdf", "-o", dir.file(std::string(stem) + ".pdf"),
                        dir.file(std::string(stem) + ".svg")})
                  .exit_code,
              0);
  }
  ASSERT_EQ(run_tool({"qpdf", "--empty", "--pages", dir.file("a.pdf"), dir.file("b.pdf"), "--", pdf}).exit_code, 0);
}

TEST(PdfPageSources, ALaterPageIsCopiedOnceAndAgainWhenTheDocumentChanges) {
  TempDir dir;
  const std::string pdf = dir.file("doc.pdf");
  write_document(dir, pdf, 4);

  EXPECT_EQ(bridge::page_source_path(pdf, 1), pdf);
  const auto copy = bridge::page_source_path(pdf, 2);
  ASSERT_TRUE(copy) << copy.error().message;
  EXPECT_NE(*copy, pdf);
  expect_box_near(*copy, "MediaBox", {0, 0, 288, 144});
  EXPECT_EQ(bridge::page_source_path(pdf, 2), *copy);
  // Only its owner may read the folder the copies are in.
  struct stat folder {};
  ASSERT_EQ(::stat(std::filesystem::path(*copy).parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  // The document rewritten in its place: its page 2 is the new one.
  const std::string replacement = dir.file("new.pdf");
  write_document(dir, replacement, 6);
  std::filesystem::rename(replacement, pdf);
  const auto again = bridge::page_source_path(pdf, 2);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_NE(*again, *copy);
  expect_box_near(*again, "MediaBox", {0, 0, 432, 144});
}

}  // namespace
}  // namespace orlavo::test
