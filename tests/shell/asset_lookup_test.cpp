// Serving the embedded page: which table entry answers a path, with which
// content type, and the DEBUG record of every fallback.

#include "shell/asset_lookup.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "support/captured_log.hpp"

namespace orlavo::shell {
namespace {

// A table like the generator's, made at run time from texts.
class TestTable {
 public:
  // Packs the text into a buffer of the largest size Brotli may need: `size` goes in as the room
  // available and comes out as the length used, to which the buffer is then cut. The entry records
  // the unpacked length, which serving compares with what it unpacks.
  void add(std::string path, const std::string& text) {
    std::vector<std::uint8_t>& packed = packed_.emplace_back(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = packed.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, packed.data()));
    packed.resize(size);
    paths_.push_back(std::move(path));
    entries_.push_back({paths_.back(), packed, text.size()});
  }
  // The span looks into this table, so the table must outlive it, and a later add may invalidate
  // it.
  std::span<const EmbeddedAsset> entries() const { return entries_; }

 private:
  // A deque leaves its elements where they are when more are added at the end, so an entry that
  // views a path or packed bytes stays valid across later calls of add.
  std::deque<std::string> paths_;
  std::deque<std::vector<std::uint8_t>> packed_;
  std::vector<EmbeddedAsset> entries_;
};

// The gaps matter as much as the entries: there is a "/docs/index.html" but no "/docs.html", so
// "/docs/" has to go through two fallbacks before it is answered.
TestTable page_table() {
  TestTable table;
  table.add("/index.html", "<main>page</main>");
  table.add("/documentation.html", "<h1>guide</h1>");
  table.add("/docs/index.html", "<h1>docs</h1>");
  table.add("/assets/index-abc.js", "console.log(1)");
  table.add("/assets/index-abc.css", "body{}");
  table.add("/logo.svg", "<svg/>");
  table.add("/instructions.txt", "notes");
  table.add("/two words.html", "<p>spaced</p>");
  table.add("/favicon.png", "PNG");
  return table;
}

std::string text_of(const ServedAsset& asset) { return std::string(asset.bytes.begin(), asset.bytes.end()); }

// A path is tried as it stands, then with ".html" added, then with "/index.html" added, and last
// as the start page. Each step that misses leaves one record, so "/documentation" leaves one and
// "/no/such/page" three.
TEST(ServeAsset, AnswersEveryPathWithAFileTypeAndFallbackRecords) {
  struct Case {
    std::string path;
    std::string answered;
    std::string content_type;
    std::vector<std::string> fallbacks;
  };
  // The root and the empty path name the start page directly and so leave no fallback record. In
  // "/docs/" the trailing slash is dropped before the lookup, as the first record shows.
  const std::vector<Case> cases = {
      {"/", "index.html", "text/html", {}},
      {"", "index.html", "text/html", {}},
      {"/index.html", "index.html", "text/html", {}},
      {"/documentation", "documentation.html", "text/html",
       {"Asset `documentation` not found; fallback to documentation.html"}},
      {"/docs/", "docs/index.html", "text/html",
       {"Asset `docs` not found; fallback to docs.html", "Asset `docs.html` not found; fallback to docs/index.html"}},
      {"/no/such/page", "index.html", "text/html",
       {"Asset `no/such/page` not found; fallback to no/such/page.html",
        "Asset `no/such/page.html` not found; fallback to no/such/page/index.html",
        "Asset `no/such/page/index.html` not found; fallback to index.html"}},
      {"/assets/index-abc.js", "assets/index-abc.js", "text/javascript", {}},
      {"/assets/index-abc.css", "assets/index-abc.css", "text/css", {}},
      {"/logo.svg", "logo.svg", "image/svg+xml", {}},
      {"/instructions.txt", "instructions.txt", "text/plain", {}},
      {"/two%20words.html", "two words.html", "text/html", {}},
      {"/favicon.png", "favicon.png", "image/png", {}},
      // The requested path's own type wins for the five page types, even for a fallback...
      {"/assets/missing.js", "index.html", "text/javascript",
       {"Asset `assets/missing.js` not found; fallback to assets/missing.js.html",
        "Asset `assets/missing.js.html` not found; fallback to assets/missing.js/index.html",
        "Asset `assets/missing.js/index.html` not found; fallback to index.html"}},
      // ...any other answered with HTML is HTML.
      {"/missing.png", "index.html", "text/html",
       {"Asset `missing.png` not found; fallback to missing.png.html",
        "Asset `missing.png.html` not found; fallback to missing.png/index.html",
        "Asset `missing.png/index.html` not found; fallback to index.html"}},
  };
  const TestTable table = page_table();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A new capture for each case keeps the records of earlier cases out of the comparison.
    test::CapturedLog log;
    const auto served = serve_asset(table.entries(), c.path);
    ASSERT_TRUE(served.has_value()) << served.error().message;
    EXPECT_EQ(served->name, c.answered);
    EXPECT_EQ(served->content_type, c.content_type);
    EXPECT_EQ(log.messages(kAssetLogTarget), c.fallbacks);
    // The served name has no leading slash while the table's paths have one; the lookup must find
    // the entry from the name without it.
    const EmbeddedAsset* entry = find_asset(table.entries(), c.answered);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(served->bytes.size(), entry->size);
  }
  // The sizes above could match with wrong contents, so one page reached by a fallback is also
  // compared by its text.
  EXPECT_EQ(text_of(*serve_asset(table.entries(), "/documentation")), "<h1>guide</h1>");
}

TEST(ServeAsset, ABrokenEntryIsAnError) {
  TestTable table;
  table.add("/index.html", "<main>page</main>");
  std::vector<EmbeddedAsset> broken(table.entries().begin(), table.entries().end());
  // The packed bytes are still valid Brotli; just the recorded size is one more than they unpack
  // to, and that alone must turn the answer into a failure.
  broken[0].size += 1;  // the recorded size no longer matches
  const auto served = serve_asset(broken, "/");
  ASSERT_FALSE(served.has_value());
  EXPECT_EQ(served.error().kind, orlavo::FailureKind::General);
}

// Hex digits count in either case, and an escaped slash becomes a plain one. A percent sign
// without two hex digits after it stays as written: "%" at the end, "%zz", and "%4" with one
// digit.
TEST(DecodePercentEscapes, DecodesPairsOfHexDigitsOnly) {
  EXPECT_EQ(decode_percent_escapes("/a%20b%2Fc%c3%a9"), "/a b/c\xc3\xa9");
  EXPECT_EQ(decode_percent_escapes("/100%"), "/100%");
  EXPECT_EQ(decode_percent_escapes("/%zz%4"), "/%zz%4");
}

}  // namespace
}  // namespace orlavo::shell
