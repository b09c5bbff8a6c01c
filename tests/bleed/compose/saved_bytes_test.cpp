// Every writable format, both bleed modes, a source that needs no resize and
// odd sizes: the saved files are pinned byte for byte. The digests were taken
// from the writer that encoded whole images into memory before the file was
// opened; the writer that streams rows into the file must give the same bytes.
// The cases with fills and the one where keeping proportions plans otherwise
// were taken from the two modes' own save path, before a call without print
// choices was planned by the print rules: such a call must keep its bytes.
// A deliberate change of an encoder's output changes its digests here: print
// them with ORLAVO_PRINT_DIGESTS=1 and paste them in.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bleed/compose/print_job.hpp"
#include "support/digest.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

using test::fnv1a_digest;


struct Case {
  const char* name;
  bool gray;
  std::uint32_t source_width;
  std::uint32_t source_height;
  bool inner;
  // Outer: the print in inches; inner: the file in pixels.
  float width;
  float height;
  float bleed;
  const char* fill = "stretch";
};

const Case kCases[] = {
    {"outer-shrink", false, 301, 203, false, 3.0F, 2.0F, 0.125F},
    {"outer-identity", false, 300, 200, false, 3.0F, 2.0F, 0.25F},
    {"outer-no-bleed", false, 257, 171, false, 2.0F, 1.5F, 0.0F},
    {"outer-gray", true, 199, 301, false, 2.0F, 3.0F, 0.1F},
    {"inner-upscale", false, 300, 200, true, 930, 630, 0.05F},
    {"inner-gray", true, 131, 197, true, 411, 621, 0.03F},
    {"outer-tall-odd", false, 1001, 1667, false, 3.0F, 5.0F, 0.125F},
    // Where keeping proportions would plan otherwise: the outer mode's own numbers.
    {"outer-mended", false, 329, 386, false, 2.6F, 3.0F, 0.75F},
    {"outer-mirror", false, 301, 203, false, 3.0F, 2.0F, 0.125F, "mirror"},
    {"outer-edge", true, 199, 301, false, 2.0F, 3.0F, 0.1F, "edge"},
    {"inner-colour", false, 300, 200, true, 930, 630, 0.05F, "#336699"},
    {"inner-content", false, 131, 197, true, 411, 621, 0.03F, "content"},
};

const char* const kExtensions[] = {"png", "jpg", "webp", "tif", "bmp", "tga", "hdr",
                                   "ppm", "pam", "ff",  "qoi", "pdf"};

// Digests in the order of kCases × kExtensions.
const std::uint64_t kDigests[] = {
    0xfae3585438fb69b9ull,  // outer-shrink.png
    0x135d429b71a8d7c1ull,  // outer-shrink.jpg
    0x40a0ec7851b5d85dull,  // outer-shrink.webp
    0x9d4bb5440a18755full,  // outer-shrink.tif
    0x984f8d8febeeb712ull,  // outer-shrink.bmp
    0xc0d834ae2a40e542ull,  // outer-shrink.tga
    0x6b5382f71783c27full,  // outer-shrink.hdr
    0x2900cf5b33644970ull,  // outer-shrink.ppm
    0xdf435a911c62206eull,  // outer-shrink.pam
    0x924a469ae27fc8f7ull,  // outer-shrink.ff
    0x678fd30bf6c410f8ull,  // outer-shrink.qoi
    0x85b47f4cea8500ddull,  // outer-shrink.pdf
    0xf20d96967e9d1c7dull,  // outer-identity.png
    0x80bf7cd687bcc7eaull,  // outer-identity.jpg
    0x8cabac96ac0eb94aull,  // outer-identity.webp
    0xd26fed078a1196dfull,  // outer-identity.tif
    0x2c2396292fed9e9eull,  // outer-identity.bmp
    0x87cf8d911906be6bull,  // outer-identity.tga
    0xcce1a32debcdef34ull,  // outer-identity.hdr
    0x42d9c42e25bc7cb3ull,  // outer-identity.ppm
    0xccd28403dee15547ull,  // outer-identity.pam
    0xb18985caf7de8f14ull,  // outer-identity.ff
    0x86292a0092db65cdull,  // outer-identity.qoi
    0x64bc9683e18bc792ull,  // outer-identity.pdf
    0x53cebaec1792594full,  // outer-no-bleed.png
    0x85200b24c7812ce5ull,  // outer-no-bleed.jpg
    0x409949df36638650ull,  // outer-no-bleed.webp
    0x015dcf4f2a0ab414ull,  // outer-no-bleed.tif
    0xcb09433289bae68aull,  // outer-no-bleed.bmp
    0x860b71af6ed2f489ull,  // outer-no-bleed.tga
    0xe3220b28ab1ac345ull,  // outer-no-bleed.hdr
    0x71c27935d5a58565ull,  // outer-no-bleed.ppm
    0x5c58ef22c73c1dd1ull,  // outer-no-bleed.pam
    0x056734acdeefbd54ull,  // outer-no-bleed.ff
    0xba744bb2b3eb5f18ull,  // outer-no-bleed.qoi
    0x7e962c62166eac85ull,  // outer-no-bleed.pdf
    0x9475aff3d2c5e079ull,  // outer-gray.png
    0x975ad31d9863e1c4ull,  // outer-gray.jpg
    0x48cc2bda0b4608e7ull,  // outer-gray.webp
    0xf12a16e3bc0a4903ull,  // outer-gray.tif
    0x81a918002de06003ull,  // outer-gray.bmp
    0x6a6c39f0b341c12eull,  // outer-gray.tga
    0x51c02e366a8f4b10ull,  // outer-gray.hdr
    0xec0e5656545c0401ull,  // outer-gray.ppm
    0x97e0ec40c2e75818ull,  // outer-gray.pam
    0x5ab472d45c42f9ffull,  // outer-gray.ff
    0xcff8f56a4517d23aull,  // outer-gray.qoi
    0x42ed904b8c3ee4cbull,  // outer-gray.pdf
    0xe15fe9499e98322bull,  // inner-upscale.png
    0x174c27d4e41408aaull,  // inner-upscale.jpg
    0x01820859f2b1a72bull,  // inner-upscale.webp
    0xce27d9b902ff1826ull,  // inner-upscale.tif
    0x79856d96b83a1623ull,  // inner-upscale.bmp
    0xfd79adefb5c74575ull,  // inner-upscale.tga
    0x9673dc62c5e93cfbull,  // inner-upscale.hdr
    0xd5de1fd90db0edc2ull,  // inner-upscale.ppm
    0xe39e5f71917ce182ull,  // inner-upscale.pam
    0x6e6bf92b93963e42ull,  // inner-upscale.ff
    0xa28910252543ba29ull,  // inner-upscale.qoi
    0x33c2a68b5c7f91c1ull,  // inner-upscale.pdf
    0xec1da34dab1cd0f3ull,  // inner-gray.png
    0x5a0176d1e9b665d2ull,  // inner-gray.jpg
    0xff90b14ef60d5d0bull,  // inner-gray.webp
    0x456bd1ea4a179ac4ull,  // inner-gray.tif
    0xe606f5f2b8620467ull,  // inner-gray.bmp
    0xbe553ba83e731286ull,  // inner-gray.tga
    0xf9a739339bd758ceull,  // inner-gray.hdr
    0x1321b590c27a84ebull,  // inner-gray.ppm
    0x3a2b4fe8ded03304ull,  // inner-gray.pam
    0x403563451d6aa218ull,  // inner-gray.ff
    0xa635e8fadd4c071bull,  // inner-gray.qoi
    0xf252a608e08bcc8full,  // inner-gray.pdf
    0x5125924d49a7fce7ull,  // outer-tall-odd.png
    0xcf423b16507c32b7ull,  // outer-tall-odd.jpg
    0x19d3a5a4ea9d719dull,  // outer-tall-odd.webp
    0x7d98ed63847717e1ull,  // outer-tall-odd.tif
    0x826b4d6444729749ull,  // outer-tall-odd.bmp
    0x5eaaa945eabf6a9aull,  // outer-tall-odd.tga
    0x50c45b27a3937046ull,  // outer-tall-odd.hdr
    0xf3fb067dde08c60dull,  // outer-tall-odd.ppm
    0x6d35d13f834f5c5bull,  // outer-tall-odd.pam
    0x82e3c4400ee04dfbull,  // outer-tall-odd.ff
    0xdd8fe3882b81c1f8ull,  // outer-tall-odd.qoi
    0xb3fa9ecc0dc64361ull,  // outer-tall-odd.pdf
    0x6ab1ffe3559e9704ull,  // outer-mended.png
    0x99272c36e4769202ull,  // outer-mended.jpg
    0xd71c591e3394160aull,  // outer-mended.webp
    0x3d9c4d25981df5bdull,  // outer-mended.tif
    0xaa39bb263c551c63ull,  // outer-mended.bmp
    0xf70db6ab98ecd219ull,  // outer-mended.tga
    0x6fa4f32fb6dac45cull,  // outer-mended.hdr
    0xec23d8707d21a38full,  // outer-mended.ppm
    0x6f627cc7d004bf1full,  // outer-mended.pam
    0xb9baabd0eaf2af9eull,  // outer-mended.ff
    0x1e5108c72a17b70aull,  // outer-mended.qoi
    0xd5aba4584bd3ae67ull,  // outer-mended.pdf
    0xcb15da8cc271315aull,  // outer-mirror.png
    0xafa8037d30c5de6cull,  // outer-mirror.jpg
    0xd9ab42a830ca1b4cull,  // outer-mirror.webp
    0xc24ee747ddde6117ull,  // outer-mirror.tif
    0x32260515343f4cb4ull,  // outer-mirror.bmp
    0x3cd1467ddabd58cdull,  // outer-mirror.tga
    0xaae79dc994595d76ull,  // outer-mirror.hdr
    0xddec623c3d8b32c0ull,  // outer-mirror.ppm
    0x9229772282160d42ull,  // outer-mirror.pam
    0x8dd32a147368017full,  // outer-mirror.ff
    0xeca494d2db5e9580ull,  // outer-mirror.qoi
    0xa42153248a736161ull,  // outer-mirror.pdf
    0x48e00fe3398d7da6ull,  // outer-edge.png
    0xb9670bfcf1786462ull,  // outer-edge.jpg
    0xa77bcec35da43bd1ull,  // outer-edge.webp
    0x366963a36b31b872ull,  // outer-edge.tif
    0x6d448237c8851864ull,  // outer-edge.bmp
    0xebd2cc7bddfac37dull,  // outer-edge.tga
    0xfd01748a23029a53ull,  // outer-edge.hdr
    0x38ba401230da25a0ull,  // outer-edge.ppm
    0xdea3ada898ab7cfdull,  // outer-edge.pam
    0xb7d166cf687b66f1ull,  // outer-edge.ff
    0x242ac88921903d80ull,  // outer-edge.qoi
    0x3bec7d57aa744ff0ull,  // outer-edge.pdf
    0x62e7e9b4fb03fd92ull,  // inner-colour.png
    0x2b876e2dbc7842ffull,  // inner-colour.jpg
    0x6f02bc4ce3b09ff7ull,  // inner-colour.webp
    0x473f01b5b08de8fbull,  // inner-colour.tif
    0xec60fe8a5802cd06ull,  // inner-colour.bmp
    0xe520879270efeb2full,  // inner-colour.tga
    0x004db8d6f0210a00ull,  // inner-colour.hdr
    0x7ad530809d93b5e7ull,  // inner-colour.ppm
    0xbd01bef084896a27ull,  // inner-colour.pam
    0xcce02cc1f6110848ull,  // inner-colour.ff
    0x3849b83b733dc2faull,  // inner-colour.qoi
    0x2dfdf5f1c93ab418ull,  // inner-colour.pdf
    0x3c965bbcd1e001c9ull,  // inner-content.png
    0x495c6eb16b016f19ull,  // inner-content.jpg
    0xb651f60633483299ull,  // inner-content.webp
    0x48c9a552b07a3c01ull,  // inner-content.tif
    0xc794e910eb4fc6c2ull,  // inner-content.bmp
    0x9acf7845f1cf652aull,  // inner-content.tga
    0xf6db0435e60f2100ull,  // inner-content.hdr
    0x0d99089ec3aaa5fdull,  // inner-content.ppm
    0x0bcb7323597fd835ull,  // inner-content.pam
    0x7edb0de737efb306ull,  // inner-content.ff
    0x0ece6330f7c042e7ull,  // inner-content.qoi
    0x94ec99f574075e0cull,  // inner-content.pdf
};

TEST(SavedBytes, EveryFormatAndModeMatchesTheWholeImageWriter) {
  const bool print = std::getenv("ORLAVO_PRINT_DIGESTS") != nullptr;
  // A PDF's creation date is the moment SOURCE_DATE_EPOCH names, not the clock's.
  ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  test::TempDir dir;
  std::size_t index = 0;
  for (const Case& c : kCases) {
    const std::string source = dir.file(std::string("source-") + c.name + ".png");
    RasterImage photo = test::make_photo(c.source_width, c.source_height);
    if (c.gray) {
      photo = test::make_image(c.source_width, c.source_height, PixelLayout::Gray8,
                               [&](std::uint32_t x, std::uint32_t y, std::size_t) {
                                 return (x * 7 + y * 13 + (x * y) % 29) % 256;
                               });
    }
    test::write_png(source, photo);
    for (const char* extension : kExtensions) {
      const std::string what = std::string(c.name) + "." + extension;
      const std::string destination = dir.file(what);
      const BleedFill fill = *parse_bleed_fill(c.fill);
      const auto saved = c.inner
                             ? save_print_image(source, destination, PrintMode::pixels,
                                                inner_mode_request(static_cast<std::uint32_t>(c.width),
                                                                   static_cast<std::uint32_t>(c.height), c.bleed, fill))
                             : save_print_image(source, destination, PrintMode::size,
                                                outer_mode_request(c.width, c.height, c.bleed, fill));
      ASSERT_TRUE(saved) << what << ": " << saved.error().message;
      const std::uint64_t got = fnv1a_digest(test::read_file_bytes(destination));
      if (print) {
        std::printf("    0x%016llxull,  // %s\n", static_cast<unsigned long long>(got), what.c_str());
      } else {
        ASSERT_LT(index, std::size(kDigests)) << what;
        EXPECT_EQ(got, kDigests[index]) << what;
      }
      ++index;
    }
  }
}

// The destination is settled before anything is touched: a refused one
// leaves no folder and no temporary file, and is refused before the source is
// decoded (a damaged source would otherwise fail first with its own text).
TEST(SaveTarget, EveryRefusalComesBeforeAnyFolderTemporaryFileOrDecoding) {
  test::TempDir dir;
  const std::string damaged = dir.file("damaged.jpg");
  test::write_file_bytes(damaged, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01});
  std::filesystem::create_directory(dir.path() / "folder.png");
  struct Refusal {
    const char* destination;
    const char* message;
  };
  const Refusal refusals[] = {
      {"a/b/out.xyz", "The file extension xyz was not recognized as an image format"},
      {"a/b/out", "The image format could not be determined"},
      {"a/b/out.", "The image format could not be determined"},
      {"a/b/out.gif", "The image format Gif is not supported"},
      {"a/b/out.exr", "The image format OpenExr is not supported"},
      {"folder.png", "Is a directory (os error 21)"},
  };
  for (const Refusal& refusal : refusals) {
    const std::string destination = dir.file(refusal.destination);
    const auto outer = save_print_image(damaged, destination, PrintMode::size, outer_mode_request(3.0F, 2.0F, 0.125F));
    const auto inner = save_print_image(damaged, destination, PrintMode::pixels, inner_mode_request(600, 400, 0.125F));
    for (const auto* saved : {&outer, &inner}) {
      ASSERT_FALSE(*saved) << refusal.destination;
      EXPECT_EQ(saved->error().message, refusal.message) << refusal.destination;
      EXPECT_EQ(saved->error().kind, FailureKind::Image) << refusal.destination;
    }
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"damaged.jpg", "folder.png"})) << refusal.destination;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "folder.png"));
  }
}

}  // namespace
}  // namespace orlavo::bleed
