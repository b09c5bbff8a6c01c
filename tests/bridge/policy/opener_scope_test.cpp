/*
 * Fixes what the opener may be asked to open. An address has to equal one of three strings
 * character for character. A path passes on its last extension, in any letter case, with no folder
 * resolved and no percent sign decoded, and a NUL byte refuses it. The extensions are also checked
 * against the engine's format table, so the answer follows which formats have an encoder. The last
 * test exercises the glob matcher by itself.
 */
#include "bridge/policy/opener_scope.hpp"

#include <gtest/gtest.h>

#include "bleed/formats/format_table.hpp"
#include "bridge/policy/path_glob.hpp"
#include "bridge/policy/web_settings.hpp"

namespace orlavo::bridge {
namespace {

const std::string kPage = "https://" + std::string(kWebHost) + "/content/orlavo/index.html";

TEST(OpenerScope, AllowsExactlyTheWebPageAndItsTwoSections) {
  EXPECT_TRUE(opener_allows_address(kPage));
  EXPECT_TRUE(opener_allows_address(kPage + "#usage"));
  EXPECT_TRUE(opener_allows_address(kPage + "#license"));

  // The upper-case scheme and the blank after #usage must be refused, so nothing may be folded or
  // trimmed before the comparison.
  const std::string refused[] = {
      "http://" + std::string(kWebHost) + "/content/orlavo/index.html#usage",  // not secure
      "https://example.com/content/orlavo/index.html#usage",                  // another host
      "https://evil." + std::string(kWebHost) + "/content/orlavo/index.html",
      kPage + "#other",
      kPage + "?x=1",
      kPage + "#usage ",
      "HTTPS://" + std::string(kWebHost) + "/content/orlavo/index.html",
      "https://" + std::string(kWebHost) + "/content/orlavo/",
      "",
  };
  for (const auto& address : refused) {
    EXPECT_FALSE(opener_allows_address(address)) << address;
  }
}

TEST(OpenerScope, AllowsFilesOfEveryFormatTheEngineWritesInAnyLetterCase) {
  // Only the last extension counts, so out.png.tiff passes as a TIFF.
  const char* allowed[] = {"/home/u/out.png", "/home/u/Pictures/a b/ünï.jpg", "/x.jpeg", "/deep/er/still/f.webp",
                           "/home/u/OUT.PNG", "/home/u/photo.JpEg",          "relative.webp",
                           "/home/u/print.pdf", "/home/u/PRINT.PDF",          "/home/u/a b/ünï.Pdf",
                           "/home/u/scan.tiff", "/home/u/scan.TIF",           "/home/u/out.bmp",
                           "/home/u/out.png.tiff"};
  for (const auto* path : allowed) {
    EXPECT_TRUE(opener_allows_path(path)) << path;
  }
  // Every extension of a format with an encoder, and none of the others: what
  // the save dialog lets the user write, the page can show with "Preview File".
  for (const auto& row : bleed::image_formats()) {
    for (const std::string_view extension : bleed::format_extensions(row)) {
      std::string upper(extension);
      for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      for (const std::string& name : {"/home/u/saved." + std::string(extension), "/home/u/SAVED." + upper}) {
        // The expected answer comes from the table, so a format that gains an encoder must become
        // openable too. The fixed list below does not follow: an encoder for gif, ico, exr or avif
        // would contradict its entry there.
        EXPECT_EQ(opener_allows_path(name), row.encode != nullptr) << name;
      }
    }
  }
  const char* refused[] = {"/home/u/png",     "/home/u/outpng",      "/home/u/folder.png/", "/home/u/a.gif",
                           "/home/u/a.ico",   "/home/u/a.exr",       "/home/u/a.avif",      "",
                           // PDF and nothing more: not its neighbours, not a name that only ends in "pdf".
                           "/home/u/out.pdf.sh",  "/home/u/outpdf",       "/home/u/pdf",     "/home/u/out.pdfa",
                           "/home/u/out.ps",      "/home/u/out.eps",      "/home/u/out.xps", "/home/u/out.fdf",
                           "/home/u/folder.pdf/"};
  for (const auto* path : refused) {
    EXPECT_FALSE(opener_allows_path(path)) << path;
  }
}

TEST(OpenerScope, OddAddressesAndPathsStayOutside) {
  const std::string host(kWebHost);
  // Several of these lead a browser to the accepted page once it resolves dot segments or drops
  // the default port 443. They are refused all the same, because the text is compared as given.
  const std::string refused_addresses[] = {
      "https://" + host + "/content/orlavo/../orlavo/index.html",
      "https://" + host + "/content/./orlavo/index.html",
      "https://" + host + "/content/orlavo/index%2Ehtml",
      "https://" + host + "%2F/content/orlavo/index.html",
      "https://" + host + "./content/orlavo/index.html",
      "https://" + host + ":443/content/orlavo/index.html",
      "https://user@" + host + "/content/orlavo/index.html",
      "https://" + host + "@example.com/content/orlavo/index.html",
      "https://" + host + "/content/orlavo/INDEX.html",
      "https://" + host + "/content/orlavo/index.html#USAGE",
      kPage + std::string(1, '\0'),
      kPage + "\n",
      " " + kPage,
      "file:///etc/passwd",
      "javascript:alert(1)",
      "data:text/html,hello",
      "orlavo://localhost/index.html",
      "ftp://" + host + "/content/orlavo/index.html",
  };
  for (const auto& address : refused_addresses) {
    EXPECT_FALSE(opener_allows_address(address)) << address;
  }

  const struct {
    // A std::string, because some paths hold a NUL, at which a plain C string would end. Those
    // literals carry their length: "/home/u/run.sh" is 14, the NUL 1 and ".png" 4, hence 19. Such
    // a path must fail although its last characters are .png, since a C file call would see only
    // run.sh.
    std::string path;
    // Percent signs are ordinary characters here: out%2Epng has no extension, while
    // run.sh%2F..%2Fout.png ends in a real .png.
    bool allowed;
  } paths[] = {
      {"/home/u/../u/out.png", true},  // still names a PNG file
      {"/home/u/./out.PnG", true},
      {"/home/u/.png", true},
      {"/home/u/out.png/..", false},
      {"/home/u/out.png/.", false},
      {"/home/u/out.png.", false},
      {"/home/u/out.png%00.sh", false},
      {"/home/u/out%2Epng", false},
      {"/home/u/run.sh%2F..%2Fout.png", true},  // one odd file name, not a way out
      {std::string("/home/u/run.sh\0.png", 19), false},
      {std::string("/home/u/run.sh\0.pdf", 19), false},
      {"/home/u/out.pdf%00.sh", false},
      {std::string("/home/u/out.png\0", 16), false},
      {"/home/u/out.png\n", false},
      {"file:///etc/passwd", false},
      {"https://example.com/x.exe", false},
      {"/home/u/x.desktop", false},
      {"/home/u/x.sh", false},
  };
  for (const auto& c : paths) {
    EXPECT_EQ(opener_allows_path(c.path), c.allowed) << c.path;
  }
}

TEST(PathGlob, StarStaysInOneFolderAndDoubleStarCrossesAny) {
  struct Case {
    const char* pattern;
    const char* path;
    bool matches;
  };
  // $DOCUMENT is compared as plain text here, with nothing expanded. In the last row the stars can
  // take 0 and 1x2, or 0x1 and 2; either split makes the pattern cover the whole path.
  const Case cases[] = {
      {"$DOCUMENT/*", "$DOCUMENT/a.txt", true},
      {"$DOCUMENT/*", "$DOCUMENT/sub/a.txt", false},
      {"$DOCUMENT/**", "$DOCUMENT/sub/deeper/a.txt", true},
      {"$DOCUMENT/**", "$DOCUMENT", true},
      {"$DOCUMENT", "$DOCUMENT/a.txt", false},
      {"**/*.png", "/a/b/c.png", true},
      {"**/*.png", "/a/b/c.PNG", false},
      {"/a/?.txt", "/a/b.txt", true},
      {"/a/?.txt", "/a/bc.txt", false},
      {"/a/*x*y", "/a/0x1x2y", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(glob_matches(c.pattern, c.path), c.matches) << c.pattern << " " << c.path;
  }
  // Letter case matters unless the caller asks otherwise: the same pair fails in the table above.
  EXPECT_TRUE(glob_matches("**/*.png", "/a/b/c.PNG", LetterCase::Ignored));
}

}  // namespace
}  // namespace orlavo::bridge
