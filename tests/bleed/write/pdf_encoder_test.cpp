// The PDF writer's pages read back by other programs: qpdf checks the
// structure and decodes the streams, poppler's pdfinfo reads the boxes and the
// document information, pdfimages the image, pdftoppm renders the page.

#include <gtest/gtest.h>

#include <cstring>
#include <fmt/core.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "bleed/write/encoders.hpp"
#include "support/pdf_reading.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bleed {
namespace {

// Noise over gradients, so that every row filter and both colour layouts are
// exercised and a misplaced row or channel shows.
RasterImage picture(std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  // The generator is seeded from the size alone, so equal sizes start the same noise sequence:
  // 64x48 seeds it with 64 * 31 + 48 = 2032. Tests that build a picture a second time and expect
  // the same samples depend on this.
  std::mt19937 noise(width * 31 + height);
  return test::make_image(width, height, layout, [&](std::uint32_t x, std::uint32_t y, std::size_t c) {
    // A ramp across the row, 3 levels more per row and 85 more per channel, so a shifted row or
    // swapped channels change the values. With width 40, x = 20, y = 1, c = 2 it is 127 + 3 + 170
    // = 300, which wraps to 44. The max keeps a zero width from dividing by zero.
    const std::uint32_t smooth = (x * 255 / std::max(width, 1u) + y * 3 + 85 * static_cast<std::uint32_t>(c)) % 256;
    return static_cast<double>(y % 3 == 0 ? noise() % 256 : smooth);
  });
}

// The encoded page in a file of its own, or the failure.
Result<std::string> write_pdf(const test::TempDir& dir, const RasterImage& image, const EncodeOptions& options,
                              const std::string& name = "page.pdf") {
  // Encoding comes before any file is made, so a refusal is handed back with nothing written to
  // the folder.
  auto encoded = encode_pdf(image, options);
  if (!encoded) {
    return std::unexpected(encoded.error());
  }
  const std::string path = dir.file(name);
  test::write_file_bytes(path, {encoded->bytes().begin(), encoded->bytes().end()});
  return path;
}

// The image's samples with each pixel repeated into `channels` (a gray page
// may come back from the renderer as RGB).
std::vector<unsigned char> samples_as(const RasterImage& image, unsigned channels) {
  // A gray sample is repeated, so {10, 20} for three channels becomes 10, 10, 10, 20, 20, 20. With
  // more than one channel of its own, the image is indexed by c directly, so `channels` must not
  // exceed what it has, or the next pixel's samples would be read. The walk takes the bytes as
  // rows packed without padding.
  std::vector<unsigned char> out;
  const std::size_t own = image.channels();
  for (std::size_t i = 0; i < image.bytes().size(); i += own) {
    for (unsigned c = 0; c < channels; ++c) {
      out.push_back(image.bytes()[i + (own == 1 ? 0 : c)]);
    }
  }
  return out;
}

// One print for the page test: the size and the bleeds are in pixels, and a bleed is counted once
// for each of the two opposite sides.
struct PageCase {
  const char* what;
  std::uint32_t width, height;
  PixelLayout layout;
  std::uint32_t dpi, bleed_x, bleed_y;
};

TEST(PdfEncoder, PageHasThePrintsSizeBoxesAndTheImageAtItsOwnPixels) {
  const PageCase cases[] = {
      {"300 dpi, a quarter inch of bleed", 1950, 1350, PixelLayout::Rgb8, 300, 75, 75},
      {"no bleed: TrimBox = MediaBox", 640, 480, PixelLayout::Rgb8, 300, 0, 0},
      {"166 dpi: points with long fractions", 1037, 703, PixelLayout::Rgb8, 166, 41, 41},
      {"gray, different bleeds across and down", 301, 203, PixelLayout::Gray8, 120, 30, 12},
      {"one pixel", 1, 1, PixelLayout::Rgb8, 72, 0, 0},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const RasterImage image = picture(c.width, c.height, c.layout);
    const auto pdf = write_pdf(dir, image, {{.dpi = c.dpi, .bleed_x = c.bleed_x, .bleed_y = c.bleed_y}});
    ASSERT_TRUE(pdf) << pdf.error().message;
    test::expect_qpdf_check_passes(*pdf);

    // PDF measures in points, 72 to the inch. In the first case a pixel is 0.24 pt, so 1950x1350
    // pixels make a page of 468x324 pt and the bleed of 75 pixels is 18 pt.
    const double pt = 72.0 / c.dpi;
    const double width = c.width * pt;
    const double height = c.height * pt;
    test::expect_box_near(*pdf, "MediaBox", {0, 0, width, height});
    test::expect_box_near(*pdf, "BleedBox", {0, 0, width, height});
    // The trim box is given by its corners, not by a size, so the bleed is added at the lower
    // corner and taken off the upper one: {18, 18, 450, 306} in the first case.
    test::expect_box_near(*pdf, "TrimBox",
                          {c.bleed_x * pt, c.bleed_y * pt, width - c.bleed_x * pt, height - c.bleed_y * pt});

    const bool gray = c.layout == PixelLayout::Gray8;
    const auto images = test::pdf_image_list(*pdf);
    // This has to stop the test when it fails, because the row is indexed just below.
    ASSERT_EQ(images.size(), 1u) << "the image is drawn once";
    const std::vector<std::string> expected_row{std::to_string(c.width), std::to_string(c.height),
                                                gray ? "gray" : "rgb", gray ? "1" : "3", "8", "image", "no"};
    // Columns 3 to 9 of pdfimages' list are width, height, colour, components, bits per component,
    // encoding and interpolation. "image" means the samples are not held as JPEG or another
    // picture format, and "no" that the viewer is not asked to smooth them. Columns 12 and 13 are
    // the resolutions across and down.
    EXPECT_EQ(std::vector<std::string>(images[0].begin() + 3, images[0].begin() + 10), expected_row);
    // Drawn at the print's resolution: one image pixel per printed dot.
    EXPECT_EQ(images[0][12], std::to_string(c.dpi));
    EXPECT_EQ(images[0][13], std::to_string(c.dpi));

    // Rendering at the print's own dpi gives one rendered pixel for each image pixel, so the
    // samples can be compared one by one with no resampling between them.
    const auto rendered = test::render_pdf_page(*pdf, c.dpi, gray, dir);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(rendered->width, c.width);
    EXPECT_EQ(rendered->height, c.height);
    const auto expected = samples_as(image, rendered->channels);
    ASSERT_EQ(rendered->pixels.size(), expected.size());
    // One level of difference is let through for rounding in the renderer; a misplaced row or
    // channel of this picture differs by far more.
    EXPECT_LE(test::largest_difference(rendered->pixels, expected), 1);
  }
}

TEST(PdfEncoder, RefusesAPageWithoutResolutionOrWithMoreBleedThanImage) {
  const RasterImage image = picture(21, 10, PixelLayout::Rgb8);
  const struct {
    EncodeOptions options;
    // A bleed is taken from both sides, so 11 across needs 22 of the 21 pixels and 6 down needs 12
    // of the 10. At 4000000000 dpi, 21 pixels would be less than a millionth of a point wide.
    const char* message;
  } refused[] = {
      {{{.dpi = 0}}, "A PDF page needs the print's resolution (dpi) for its size; this image has none"},
      {{{.dpi = 300, .bleed_x = 11}}, "A bleed of 11x0 pixels does not fit a 21x10 image"},
      {{{.dpi = 300, .bleed_x = 10, .bleed_y = 6}}, "A bleed of 10x6 pixels does not fit a 21x10 image"},
      {{{.dpi = 4'000'000'000u}}, "A 21x10 image at 4000000000 dpi would make a page too small to draw"},
  };
  for (const auto& c : refused) {
    const auto encoded = encode_pdf(image, c.options);
    ASSERT_FALSE(encoded) << c.message;
    EXPECT_EQ(encoded.error(), image_failure(c.message));
  }
  // The largest bleeds that fit are accepted: 2 * 10 leaves one pixel of 21 across, and 2 * 5 uses
  // up all 10 down.
  EXPECT_TRUE(encode_pdf(image, {{.dpi = 300, .bleed_x = 10, .bleed_y = 5}}));
}

TEST(PdfEncoder, RefusesAPdfXItsRowsOrProfilesCannotMake) {
  const RasterImage rgb = picture(21, 10, PixelLayout::Rgb8);
  // CMYK rows have no layout name of their own here: four 8-bit samples a pixel are passed as
  // Rgba8, and the cmyk option says how to read them.
  const RasterImage four = picture(21, 10, PixelLayout::Rgba8);
  const std::vector<std::uint8_t> cmyk_profile(200, 1);  // only its presence matters to the writer
  const std::vector<std::uint8_t> rgb_profile = [] {
    std::vector<std::uint8_t> bytes(200, 0);
    // Bytes 16 to 19 of an ICC header name the profile's colour space. The writer can take this
    // otherwise empty block for an RGB profile by them.
    std::memcpy(bytes.data() + 16, "RGB ", 4);
    return bytes;
  }();
  const PrintCondition condition{.profile = cmyk_profile, .identifier = "FOGRA39"};
  // Each case lacks one thing: CMYK rows for X-1a, the picture's profile for X-4, the output
  // condition, then the fourth sample. The two calls after the loop supply what was lacking and
  // must succeed.
  const struct {
    const RasterImage* image;
    EncodeOptions options;
    const char* message;
  } refused[] = {
      {&rgb, {{.dpi = 300, .pdfx = PdfX::x1a, .condition = condition}}, "A PDF/X-1a page holds CMYK only"},
      {&rgb, {{.dpi = 300, .pdfx = PdfX::x4, .condition = condition}}, "A PDF/X-4 page needs the picture's ICC profile"},
      {&rgb, {{.dpi = 300, .icc_profile = rgb_profile, .pdfx = PdfX::x4}}, "A PDF/X page needs its output condition's profile"},
      {&rgb, {{.dpi = 300, .cmyk = true}}, "CMYK rows must be four 8-bit samples a pixel"},
  };
  for (const auto& c : refused) {
    const auto encoded = encode_pdf(*c.image, c.options);
    ASSERT_FALSE(encoded) << c.message;
    EXPECT_EQ(encoded.error(), image_failure(c.message));
  }
  EXPECT_TRUE(encode_pdf(four, {{.dpi = 300, .cmyk = true, .pdfx = PdfX::x1a, .condition = condition}}));
  EXPECT_TRUE(encode_pdf(rgb, {{.dpi = 300, .icc_profile = rgb_profile, .pdfx = PdfX::x4, .condition = condition}}));
}

TEST(PdfEncoder, CarriedProfileIsTheImagesIccBasedStreamByteForByte) {
  const struct {
    const char* profile;
    PixelLayout layout;
    const char* components;
  } cases[] = {
      {"/usr/share/color/icc/sRGB.icc", PixelLayout::Rgb8, "3"},
      {"/usr/share/color/icc/compatibleWithAdobeRGB1998.icc", PixelLayout::Rgb8, "3"},
      {"/usr/share/color/icc/Gray.icc", PixelLayout::Gray8, "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    const std::vector<unsigned char> profile = test::read_file_bytes(c.profile);
    // An ICC header alone takes 128 bytes, so a usable profile has to be longer.
    ASSERT_GT(profile.size(), 128u) << "the icc-profiles-free package";
    test::TempDir dir;
    const auto pdf = write_pdf(dir, picture(40, 30, c.layout), {{.dpi = 150, .icc_profile = profile}});
    ASSERT_TRUE(pdf) << pdf.error().message;
    test::expect_qpdf_check_passes(*pdf);
    const auto object = test::pdf_image_icc_object(*pdf);
    ASSERT_TRUE(object) << test::run_tool({"qpdf", "--show-pages", "--with-images", *pdf}).out;
    EXPECT_EQ(test::pdf_stream_data(*pdf, *object, dir), profile);
    // The stream's /N entry must agree with the profile's number of components. The word boundary
    // keeps "/N 3" from matching a longer number such as "/N 30".
    EXPECT_TRUE(std::regex_search(test::pdf_object_text(*pdf, *object),
                                  std::regex(std::string(R"(/N )") + c.components + R"(\b)")));
    const auto images = test::pdf_image_list(*pdf);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0][5], "icc");
  }

  // Without a profile, or with one for the other kind of colours, the colours are the device's own.
  const std::vector<unsigned char> rgb_profile = test::read_file_bytes("/usr/share/color/icc/sRGB.icc");
  const std::vector<unsigned char> gray_profile = test::read_file_bytes("/usr/share/color/icc/Gray.icc");
  // The last two cases pair a profile with the other kind of picture. The page must still be
  // written, with the profile left out, rather than be refused.
  const struct {
    PixelLayout layout;
    std::span<const unsigned char> profile;
    const char* colours;
  } device_cases[] = {{PixelLayout::Rgb8, {}, "rgb"},
                      {PixelLayout::Gray8, {}, "gray"},
                      {PixelLayout::Rgb8, gray_profile, "rgb"},
                      {PixelLayout::Gray8, rgb_profile, "gray"}};
  for (const auto& c : device_cases) {
    SCOPED_TRACE(c.colours);
    test::TempDir dir;
    const auto pdf = write_pdf(dir, picture(40, 30, c.layout), {{.dpi = 150, .icc_profile = {c.profile.begin(), c.profile.end()}}});
    ASSERT_TRUE(pdf);
    test::expect_qpdf_check_passes(*pdf);
    EXPECT_EQ(test::pdf_image_icc_object(*pdf), std::nullopt);
    EXPECT_EQ(test::pdf_image_list(*pdf).at(0)[5], c.colours);
  }
}

TEST(PdfEncoder, DocumentInformationNamesTheSourceTheProducerAndTheDate) {
  // In the fourth title 0xC3 opens a two-byte UTF-8 sequence but a dot follows, so that one byte
  // becomes U+FFFD and the dot survives. The camera is U+1F4F7, held in UTF-16 as D83D DCF7. An
  // empty title must give no Title field at all, not an empty one.
  const struct {
    std::string title;
    std::optional<std::string> shown;
  } cases[] = {
      {"photo.png", "photo.png"},
      {"ünïcödé 写真 (1).jpg", "ünïcödé 写真 (1).jpg"},
      {"\xF0\x9F\x93\xB7 camera.webp", "\xF0\x9F\x93\xB7 camera.webp"},  // outside the first plane: a surrogate pair
      {"cut\xC3.png", "cut\xEF\xBF\xBD.png"},                            // not UTF-8: U+FFFD
      {"", std::nullopt},
  };
  const RasterImage image = picture(8, 8, PixelLayout::Rgb8);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    test::TempDir dir;
    const auto pdf = write_pdf(dir, image, {{.dpi = 300}, {}, c.title});
    ASSERT_TRUE(pdf);
    test::expect_qpdf_check_passes(*pdf);
    EXPECT_EQ(test::pdf_info_field(*pdf, "Title"), c.shown);
    const auto producer = test::pdf_info_field(*pdf, "Producer");
    ASSERT_TRUE(producer);
    // The version's numbers are matched by shape, so a new release does not break the test.
    EXPECT_TRUE(std::regex_match(*producer, std::regex(R"(Orlavo \d+\.\d+\.\d+)"))) << *producer;
  }
}

TEST(PdfEncoder, CreationDateIsNowWithTheLocalOffset) {
  ::unsetenv("SOURCE_DATE_EPOCH");
  const char* old_zone = std::getenv("TZ");
  // The text is copied because setenv may invalidate the pointer getenv returned; afterwards
  // old_zone serves only to tell whether TZ was set.
  const std::string kept = old_zone != nullptr ? old_zone : "";
  const RasterImage image = picture(4, 4, PixelLayout::Gray8);
  // POSIX zones, so that no time zone database is needed: "XST-5:30" is 5 h 30 min east of UT.
  const struct {
    // POSIX writes the offset as what must be added to local time to reach UT, so its sign is the
    // reverse of the one in the date: "YST+3" is shown as -03.
    const char* zone;
    const char* offset;
  } cases[] = {{"UTC0", R"((Z|\+00(:00)?))"}, {"XST-5:30", R"(\+05:30)"}, {"YST+3", R"(-03(:00)?)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    ::setenv("TZ", c.zone, 1);
    ::tzset();
    test::TempDir dir;
    const std::time_t before = std::time(nullptr);
    const auto pdf = write_pdf(dir, image, {{.dpi = 300}});
    ASSERT_TRUE(pdf);
    // tzset has already run for this zone, which localtime_r needs, as it is not required to read
    // TZ itself.
    std::tm local{};
    localtime_r(&before, &local);
    const auto date = test::pdf_info_field(*pdf, "CreationDate");
    ASSERT_TRUE(date);
    // The minute may turn between the two readings of the clock.
    const std::string day = fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    // The day and the offset are checked by value, the time of day by its shape alone.
    EXPECT_TRUE(std::regex_match(*date, std::regex(day + R"(T\d\d:\d\d:\d\d)" + c.offset))) << *date;
  }
  // An unset TZ means the system's zone and an empty one does not, so a variable that was absent
  // is removed again instead of being set to "".
  if (old_zone != nullptr) {
    ::setenv("TZ", kept.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// The file's identifier, as the trailer holds it.
std::string trailer_id(const ByteBuffer& file) {
  const std::string text(file.bytes().begin(), file.bytes().end());
  std::smatch found;
  // The back-reference demands that both halves of the ID are the same 32 upper-case hex digits,
  // which are 16 bytes. No match gives an empty string, so a test checks that the first ID is not
  // empty before comparing it with another.
  return std::regex_search(text, found, std::regex(R"(trailer\n<<[^>]*/ID \[<([0-9A-F]{32})> <\1>\])"))
             ? found[1].str()
             : std::string();
}

EncodeOptions at_300_dpi(unsigned threads = 0) {
  EncodeOptions options;
  options.dpi = 300;
  options.threads = threads;
  return options;
}

TEST(PdfEncoder, WithSourceDateEpochTheSameDocumentIsTheSameBytesAndItsIdComesFromTheContent) {
  ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  ::setenv("TZ", "XST-5:30", 1);  // the moment is written in UT whatever the zone
  ::tzset();
  RasterImage image = picture(64, 48, PixelLayout::Rgb8);
  const auto first = encode_pdf(image, at_300_dpi(1));
  // One thread against seven: the bytes must not depend on how the work is divided.
  const auto second = encode_pdf(image, at_300_dpi(7));
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(std::ranges::equal(first->bytes(), second->bytes()));
  const std::string id = trailer_id(*first);
  EXPECT_FALSE(id.empty());
  // Flipping the lowest bit in row 47, the last of 48, shows that the identifier covers the
  // samples to the end of the picture.
  image.row(47)[0] ^= 1;  // one sample of the last row
  const auto changed = encode_pdf(image, at_300_dpi());
  ASSERT_TRUE(changed);
  EXPECT_NE(trailer_id(*changed), id);

  test::TempDir dir;
  const auto pdf = write_pdf(dir, picture(64, 48, PixelLayout::Rgb8), at_300_dpi());
  ASSERT_TRUE(pdf);
  // This is 1700000000 seconds in UT. Written in the zone set above it would be 03:43:20 on the
  // 15th, so a local time would be noticed.
  EXPECT_EQ(test::pdf_info_field(*pdf, "CreationDate"), "2023-11-14T22:13:20Z");
  ::unsetenv("SOURCE_DATE_EPOCH");
  ::unsetenv("TZ");
  ::tzset();
}


// A sheet of two prints, the first drawn twice, the second once.
PdfSheets two_prints(const RasterImage& a, const RasterImage& b) {
  PdfSheets sheets;
  sheets.dpi = 300;
  sheets.width = 120;
  sheets.height = 80;
  // The sheet keeps pointers, so both images must outlive it, and a later change to their samples
  // is seen by the next encoding.
  sheets.images = {&a, &b};
  PdfSheetPage page;
  for (const std::int64_t x : {0, 40, 80}) {
    // The drawings at 0 and 40 use image 0 and the one at 80 uses image 1. Each is 30x20, the size
    // of the prints the tests pass, with a clip equal to its place so nothing is cut, and the last
    // ends at 110 of the 120 across.
    page.drawings.push_back({.image = x == 80 ? 1u : 0u, .place = {x, 10, 30, 20}, .clip = {x, 10, 30, 20}});
  }
  page.black.push_back({0, 0, 120, 2});
  sheets.pages.push_back(std::move(page));
  return sheets;
}

Result<ByteBuffer> encode_sheets(const PdfSheets& sheets) {
  ByteBuffer out;
  BufferSink sink(out);
  if (auto written = write_pdf_sheets(sheets, sink); !written) {
    return std::unexpected(written.error());
  }
  return out;
}

TEST(PdfSheetsEncoder, RefusesAPdfXItsPrintsOrProfilesCannotMake) {
  const RasterImage rgb = picture(30, 20, PixelLayout::Rgb8);
  const RasterImage four = picture(30, 20, PixelLayout::Rgba8);
  const std::vector<std::uint8_t> cmyk_profile(200, 1);  // only its presence matters to the writer
  std::vector<std::uint8_t> rgb_profile(200, 0);
  std::memcpy(rgb_profile.data() + 16, "RGB ", 4);
  const PrintCondition condition{.profile = cmyk_profile, .identifier = "FOGRA39"};
  // The flags say which parts are supplied. RGB prints in X-4 need a profile each, while the CMYK
  // prints pass in X-4 without one, because there the output condition is enough.
  const struct {
    const RasterImage* first;
    bool cmyk;
    PdfX pdfx;
    bool profiles;
    bool has_condition;
    const char* message;  // nullptr: written
  } cases[] = {
      {&rgb, false, PdfX::x1a, true, true, "A PDF/X-1a sheet holds CMYK only"},
      {&rgb, false, PdfX::x4, false, true, "A PDF/X-4 sheet needs each print's ICC profile"},
      {&four, true, PdfX::x4, false, false, "A PDF/X page needs its output condition's profile"},
      {&rgb, true, PdfX::x1a, false, true, "A CMYK sheet's prints must be four 8-bit samples a pixel"},
      {&four, false, PdfX::none, false, false, "A sheet's prints must be 8-bit gray or RGB images"},
      {&four, true, PdfX::x1a, false, true, nullptr},
      {&four, true, PdfX::x4, false, true, nullptr},
      {&rgb, false, PdfX::x4, true, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message != nullptr ? c.message : "written");
    PdfSheets sheets = two_prints(*c.first, *c.first);
    sheets.cmyk = c.cmyk;
    sheets.pdfx = c.pdfx;
    if (c.profiles) {
      // One profile for each entry of images, in the same order; two_prints lists two even when
      // both are the same picture.
      sheets.icc_profiles = {rgb_profile, rgb_profile};
    }
    if (c.has_condition) {
      sheets.condition = condition;
    }
    const auto encoded = encode_sheets(sheets);
    if (c.message == nullptr) {
      EXPECT_TRUE(encoded) << encoded.error().message;
    } else {
      ASSERT_FALSE(encoded);
      EXPECT_EQ(encoded.error(), image_failure(c.message));
    }
  }
}

TEST(PdfSheetsEncoder, ADatedPdfXSheetIsTheSameBytesAndItsIdsComeFromTheContent) {
  ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  RasterImage a = picture(30, 20, PixelLayout::Rgba8);
  // The same size gives b the same samples as a, but it is a separate image, so the change made to
  // a below leaves it alone.
  const RasterImage b = picture(30, 20, PixelLayout::Rgba8);
  const std::vector<std::uint8_t> cmyk_profile(200, 1);
  PdfSheets sheets = two_prints(a, b);
  sheets.cmyk = true;
  sheets.pdfx = PdfX::x4;
  sheets.condition = {.profile = cmyk_profile, .identifier = "FOGRA39"};
  const auto first = encode_sheets(sheets);
  // Equal bytes mean that neither the dates nor the identifiers may come from the clock or from
  // chance once SOURCE_DATE_EPOCH is set.
  const auto second = encode_sheets(sheets);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(std::ranges::equal(first->bytes(), second->bytes()));
  const std::string id = trailer_id(*first);
  EXPECT_FALSE(id.empty());
  const auto document_id = [](const ByteBuffer& file) {
    const std::string text(file.bytes().begin(), file.bytes().end());
    std::smatch found;
    // A UUID is 32 hex digits and 4 hyphens, hence 36 characters, in lower case here, unlike the
    // trailer's ID.
    return std::regex_search(text, found, std::regex("<xmpMM:DocumentID>uuid:([0-9a-f-]{36})</xmpMM:DocumentID>"))
               ? found[1].str()
               : std::string();
  };
  EXPECT_FALSE(document_id(*first).empty());
  a.row(19)[0] ^= 1;  // one sample of one print
  // The sheet is not rebuilt: it points at a, so encoding it again picks up the changed sample,
  // and both the trailer's ID and the metadata's must move with it.
  const auto changed = encode_sheets(sheets);
  ASSERT_TRUE(changed);
  EXPECT_NE(trailer_id(*changed), id);
  EXPECT_NE(document_id(*changed), document_id(*first));
  ::unsetenv("SOURCE_DATE_EPOCH");
}

}  // namespace
}  // namespace orlavo::bleed
