// get_image_dimensions and load_image_preview_bytes through the real runner, on
// real files written by the test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "bridge/invoke_runner.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::test {
namespace {

using bleed::PixelLayout;
using Bytes = std::vector<unsigned char>;

// Dumping through the JSON library escapes quotes and backslashes in the path, so the argument
// stays valid JSON wherever the temporary folder lies.
std::string path_args(const std::string& path) { return nlohmann::json{{"path", path}}.dump(); }

// Builds the exact line the size command prints, compared as text, so member order, spacing and
// the final newline all count. Each number is used twice, as original and as shown size, so it
// fits only images that are not scaled down and that carry no print size.
std::string details(std::uint32_t w, std::uint32_t h) {
  return "{\"ok\":{\"original_width\":" + std::to_string(w) + ",\"original_height\":" + std::to_string(h) +
         ",\"width\":" + std::to_string(w) + ",\"height\":" + std::to_string(h) + "}}\n";
}

// Bit-by-bit CRC-32 with the reflected polynomial, starting from all ones. The result comes back
// without the closing inversion, so a caller has to xor it with 0xffffffff before storing it.
std::uint32_t crc32(const unsigned char* data, std::size_t size, std::uint32_t crc = 0xffffffffu) {
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The subtraction turns the low bit into a mask: 1 gives 0xffffffff and lets the polynomial
    // through, 0 gives 0 and leaves a plain shift.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return crc;
}

// PNG numbers are big-endian, so the top byte goes first: 12000 is 0x2ee0 and is written 00 00 2e
// e0. The shift must be signed, because the loop ends when it drops to -8.
void put_u32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

// Appends one chunk: length, type, data, checksum. The length counts the data alone, while the
// checksum covers type and data together, which is why the two are first joined in one buffer. The
// type must have at least four characters.
void put_chunk(Bytes& out, const char* type, const Bytes& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  // This xor is the inversion that crc32 leaves out; without it the stored checksum would not
  // match and a reader that verifies it would reject the chunk.
  put_u32(out, crc32(typed.data(), typed.size()) ^ 0xffffffffu);
}

// A valid PNG signature and header claiming width × height 8-bit RGBA, with
// only a token of pixel data: enough for anything that reads the header alone.
void write_png_header_only(const std::string& path, std::uint32_t width, std::uint32_t height) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  put_u32(header, width);
  put_u32(header, height);
  // After the two sizes come bit depth 8 and colour type 6 (RGBA), then compression, filter and
  // interlace methods, all 0. That completes the 13 bytes a PNG header must have.
  header.insert(header.end(), {8, 6, 0, 0, 0});
  put_chunk(png, "IHDR", header);
  // These few bytes stay the same whatever size the header claims, so a reader that goes on to the
  // pixels runs out of data.
  put_chunk(png, "IDAT", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  put_chunk(png, "IEND", {});
  write_file_bytes(path, png);
}

TEST(RunnerInspection, AOnePixelPngGivesOnesAndFourBytes) {
  TempDir dir;
  // The value depends on the channel, giving 10, 11, 12 and 13, so swapped or dropped channels
  // would show in the bytes compared below.
  write_png(dir.file("one.png"), make_image(1, 1, PixelLayout::Rgba8, [](auto, auto, auto c) { return 10 + c; }));

  const auto size = run_invoke({"get_image_dimensions", path_args(dir.file("one.png"))});
  EXPECT_EQ(size.out, details(1, 1));
  EXPECT_EQ(size.exit_code, 0);

  // With --bytes the raw pixels go to the named file, while standard output carries only their
  // count: 1 × 1 × 4 = 4.
  const auto preview = run_invoke({"--bytes", dir.file("one.rgba"), "load_image_preview_bytes", path_args(dir.file("one.png"))});
  EXPECT_EQ(preview.out, "{\"bytes\":4}\n");
  EXPECT_EQ(preview.exit_code, 0);
  EXPECT_EQ(read_file_bytes(dir.file("one.rgba")), (Bytes{10, 11, 12, 13}));
}

TEST(RunnerInspection, LogLinesOfBothCommands) {
  TempDir dir;
  write_photo_png(dir.file("photo.png"), 40, 30);

  // The whole log of the size command is compared here, so an extra line, another level or another
  // order fails the test.
  const auto size = run_invoke({"get_image_dimensions", path_args(dir.file("photo.png"))});
  EXPECT_EQ(log_lines(size.err), (std::vector<LogLine>{
                                     {"quennet_lib", "INFO", "Starting get_image_dimensions"},
                                     {"quennet_lib", "INFO", "Original image is size 40x30, resized to 40x30"},
                                 }));
  const auto preview = run_invoke({"load_image_preview_bytes", path_args(dir.file("photo.png"))});
  EXPECT_EQ(messages_of(preview.err, "quennet_lib"), std::vector<std::string>{"Starting load_image_preview_bytes"});
  // 40 × 30 pixels at 4 bytes each make 4800. Without --bytes the count is still reported.
  EXPECT_EQ(preview.out, "{\"bytes\":4800}\n");

  // A failure still logs the start, but no size.
  const auto missing = run_invoke({"get_image_dimensions", path_args(dir.file("missing.png"))});
  EXPECT_EQ(messages_of(missing.err, "quennet_lib"), std::vector<std::string>{"Starting get_image_dimensions"});
}

// The runner is started in a zone 14 hours ahead of UTC, so a local time stamp would show a
// different hour from the one expected at any time of day.
TEST(RunnerInspection, TheLogIsInUtcWhateverTheTimeZone) {
  TempDir dir;
  write_photo_png(dir.file("photo.png"), 4, 4);
  // Formats the start of a log line up to the hour, such as "[YYYY-MM-DD][HH:", which is 16
  // characters. gmtime_r gives UTC whatever zone the test process itself runs in.
  const auto utc_hour = [] {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "[%Y-%m-%d][%H:", &tm);
    return std::string(text);
  };
  // The hour is taken before and after the call, because it may turn while the runner works; the
  // logged stamp may then match either one.
  const std::string before = utc_hour();
  const auto result = run_invoke({"get_image_dimensions", path_args(dir.file("photo.png"))}, "",
                                 {"TZ=Pacific/Kiritimati"});
  const std::string after = utc_hour();
  ASSERT_FALSE(result.err.empty());
  const std::string logged = result.err.substr(0, before.size());
  EXPECT_TRUE(logged == before || logged == after) << result.err;
}

TEST(RunnerInspection, PreviewLengthMatchesTheReportedSize) {
  TempDir dir;
  // The sources differ in channel count and sample depth, yet the preview must always have four
  // bytes per pixel: the 7 × 5 gray image gives 140 bytes, the 5 × 4 16-bit RGBA one gives 80.
  const struct {
    const char* name;
    bleed::RasterImage image;
  } sources[] = {
      {"gray.png", make_image(7, 5, PixelLayout::Gray8, [](auto x, auto y, auto) { return x * 30 + y; })},
      {"gray16.png", make_image(3, 9, PixelLayout::Gray16, [](auto x, auto y, auto) { return x * 20000 + y; })},
      {"rgb.png", make_photo(33, 17)},
      {"rgba16.png", make_image(5, 4, PixelLayout::Rgba16, [](auto x, auto, auto c) { return x * 9000 + c; })},
  };
  for (const auto& source : sources) {
    write_png(dir.file(source.name), source.image);
    const auto size = nlohmann::json::parse(run_invoke({"get_image_dimensions", path_args(dir.file(source.name))}).out);
    const auto preview = run_invoke({"load_image_preview_bytes", path_args(dir.file(source.name))});
    // The expected length comes from the size the other command reports, so this checks that the
    // two commands agree with each other.
    const std::uint64_t expected = size["ok"]["width"].get<std::uint64_t>() * size["ok"]["height"].get<std::uint64_t>() * 4;
    EXPECT_EQ(preview.out, "{\"bytes\":" + std::to_string(expected) + "}\n") << source.name;
    // Ties the reported width to the image that was written; agreement alone would also hold if
    // both commands were wrong in the same way.
    EXPECT_EQ(size["ok"]["width"], source.image.width()) << source.name;
  }
}

TEST(RunnerInspection, SixteenBitGrayBecomesRoundedGrayWithOpaqueAlpha) {
  TempDir dir;
  // The samples sit around the rounding edge of a division by 257: 128 / 257 is just under a half
  // and gives 0, 129 / 257 is just over and gives 1. Keeping only the high byte would turn 129
  // into 0. 32896 is exactly 128 × 257.
  const std::uint16_t samples[] = {0, 128, 129, 32896, 65535};
  write_png(dir.file("gray16.png"), make_image(5, 1, PixelLayout::Gray16, [&](auto x, auto, auto) { return samples[x]; }));
  const auto result = run_invoke({"--bytes", dir.file("out"), "load_image_preview_bytes", path_args(dir.file("gray16.png"))});
  ASSERT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(read_file_bytes(dir.file("out")),
            (Bytes{0, 0, 0, 255, 0, 0, 0, 255, 1, 1, 1, 255, 128, 128, 128, 255, 255, 255, 255, 255}));
}

TEST(RunnerInspection, TransparentPixelsKeepTheirAlpha) {
  TempDir dir;
  // Both pixels have the colour 100, 101, 102 and differ only in alpha, 0 and 77. Multiplying
  // colour by alpha, or clearing fully transparent pixels, would change the expected bytes.
  write_png(dir.file("rgba.png"), make_image(2, 1, PixelLayout::Rgba8, [](auto x, auto, auto c) {
              return c == 3 ? (x == 0 ? 0 : 77) : 100 + c;
            }));
  run_invoke({"--bytes", dir.file("out"), "load_image_preview_bytes", path_args(dir.file("rgba.png"))});
  EXPECT_EQ(read_file_bytes(dir.file("out")), (Bytes{100, 101, 102, 0, 100, 101, 102, 77}));
}

TEST(RunnerInspection, AnUpperCasePngNameIsDecodedInFullToTheSameSize) {
  TempDir dir;
  // The extension is matched without regard to case here. It does matter as such: the last test
  // gives a good PNG an unknown extension and expects an error.
  write_photo_png(dir.file("photo.PNG"), 21, 13);
  EXPECT_EQ(run_invoke({"get_image_dimensions", path_args(dir.file("photo.PNG"))}).out, details(21, 13));
}

// A drawing's details carry its own size in print, for the inches panel to
// start at; its pixels are that size at 300 dpi, rounded up.
TEST(RunnerInspection, ADrawingTellsItsSizeInPrint) {
  TempDir dir;
  {
    // The temporary stream is closed at the end of this statement, so the drawing is complete on
    // disk before the runner opens it.
    std::ofstream(dir.file("card.svg")) << "<svg xmlns='http://www.w3.org/2000/svg' width='3.5in' height='2in'/>";
  }
  const auto size = nlohmann::json::parse(run_invoke({"get_image_dimensions", path_args(dir.file("card.svg"))}).out);
  // 3.5 × 300 = 1050 and 2 × 300 = 600 are whole already, so rounding up does not change them.
  EXPECT_EQ(size["ok"]["original_width"], 1050);
  EXPECT_EQ(size["ok"]["original_height"], 600);
  EXPECT_DOUBLE_EQ(size["ok"]["print_width_inches"].get<double>(), 3.5);
  EXPECT_DOUBLE_EQ(size["ok"]["print_height_inches"].get<double>(), 2.0);
  // A picture has none.
  write_photo_png(dir.file("photo.png"), 21, 13);
  EXPECT_EQ(run_invoke({"get_image_dimensions", path_args(dir.file("photo.png"))}).out, details(21, 13));
}

TEST(RunnerInspection, APngHeaderAloneGivesTheSizeOfAnImageBeyondTheWholeDecodingLimit) {
  TempDir dir;
  // 12000 × 12000 RGBA is 576,000,000 bytes of samples, over the 512 MiB limit
  // of a source decoded whole.
  write_png_header_only(dir.file("huge.png"), 12000, 12000);
  // Success here shows that the size is taken without reading pixels, since reading them fails on
  // this same file just below.
  EXPECT_EQ(run_invoke({"get_image_dimensions", path_args(dir.file("huge.png"))}).out, details(12000, 12000));

  // The preview streams it (two rows held), so the missing pixels answer.
  const auto preview = run_invoke({"load_image_preview_bytes", path_args(dir.file("huge.png"))});
  EXPECT_EQ(preview.out, "{\"error\":{\"kind\":\"img\",\"message\":\"Not enough image data\"}}\n");
  EXPECT_EQ(preview.exit_code, 1);
}

// Phone and web formats through the real runner: an AVIF turned by its irot
// (avifenc) and a JPEG XL (cjxl) give their upright size and their pixels.
TEST(RunnerInspection, PhoneAndWebFormatsGiveTheirUprightSizeAndPixels) {
  TempDir dir;
  // 64 × 48: red left of x = 20, else blue.
  write_png(dir.file("source.png"), make_image(64, 48, PixelLayout::Rgb8, [](auto x, auto, auto c) {
              // The two colours are far apart in red, 230 against 20, so a threshold of 128 tells
              // them apart even after lossy compression.
              const double rgb[2][3] = {{230, 20, 20}, {20, 20, 230}};
              return rgb[x < 20 ? 0 : 1][c];
            }));
  ASSERT_EQ(std::system(("avifenc -s 10 --irot 1 " + dir.file("source.png") + " " + dir.file("turned.avif") +
                         " >/dev/null 2>&1").c_str()), 0);
  // Distance 0 makes the JPEG XL lossless, which is why its pixels can be compared exactly below,
  // while the AVIF is only tested against a threshold.
  ASSERT_EQ(std::system(("cjxl " + dir.file("source.png") + " " + dir.file("web.jxl") + " -d 0 >/dev/null 2>&1")
                            .c_str()), 0);
  // --irot 1 turns 90° anticlockwise: the red left side comes to the bottom.
  EXPECT_EQ(run_invoke({"get_image_dimensions", path_args(dir.file("turned.avif"))}).out, details(48, 64));
  run_invoke({"--bytes", dir.file("turned.rgba"), "load_image_preview_bytes", path_args(dir.file("turned.avif"))});
  const Bytes turned = read_file_bytes(dir.file("turned.rgba"));
  ASSERT_EQ(turned.size(), std::size_t{48} * 64 * 4);
  // Rows are 48 pixels wide after the turn, and the first of a pixel's four bytes is red. For (24,
  // 60) the index is (60 × 48 + 24) × 4 = 11616.
  const auto red_at = [&](std::uint32_t x, std::uint32_t y) { return turned[(y * 48 + x) * 4] > 128; };
  // A source column x ends up in row 63 - x, so the red columns 0 to 19 fill rows 44 to 63. Rows
  // 60 and 3 lie well away from that edge.
  EXPECT_TRUE(red_at(24, 60));
  EXPECT_FALSE(red_at(24, 3));

  EXPECT_EQ(run_invoke({"get_image_dimensions", path_args(dir.file("web.jxl"))}).out, details(64, 48));
  run_invoke({"--bytes", dir.file("web.rgba"), "load_image_preview_bytes", path_args(dir.file("web.jxl"))});
  const Bytes web = read_file_bytes(dir.file("web.rgba"));
  // The length must be right before the first and last four bytes are taken, or the iterators
  // could leave the buffer.
  ASSERT_EQ(web.size(), std::size_t{64} * 48 * 4);
  EXPECT_EQ(Bytes(web.begin(), web.begin() + 4), (Bytes{230, 20, 20, 255}));
  EXPECT_EQ(Bytes(web.end() - 4, web.end()), (Bytes{20, 20, 230, 255}));
}

TEST(RunnerInspection, EveryFailureKindOfTheSource) {
  TempDir dir;
  // Files that exist but hold no image separate the "img" kind from "io", which the cases below
  // expect when the file is missing or is a folder.
  write_file_bytes(dir.file("text.png"), Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
  write_file_bytes(dir.file("text.jpg"), Bytes{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'g'});
  write_photo_png(dir.file("photo.unknown"), 4, 4);

  struct Case {
    std::string command;
    std::string path;
    std::string kind;
  };
  const Case cases[] = {
      {"get_image_dimensions", dir.file("missing.png"), "io"},
      {"load_image_preview_bytes", dir.file("missing.png"), "io"},
      {"get_image_dimensions", dir.file("missing.jpg"), "io"},
      {"get_image_dimensions", dir.path().string(), "io"},  // a folder
      {"get_image_dimensions", dir.file("text.png"), "img"},
      {"load_image_preview_bytes", dir.file("text.png"), "img"},
      {"get_image_dimensions", dir.file("text.jpg"), "img"},
      {"get_image_dimensions", dir.file("photo.unknown"), "img"},
  };
  for (const auto& c : cases) {
    const auto result = run_invoke({c.command, path_args(c.path)});
    EXPECT_EQ(result.exit_code, 1) << c.command << " " << c.path;
    const auto answer = nlohmann::json::parse(result.out);
    EXPECT_EQ(answer["error"]["kind"], c.kind) << c.command << " " << c.path << ": " << result.out;
    // Checked on the raw text because the parsed object no longer tells the order in which its
    // members were printed.
    EXPECT_TRUE(result.out.starts_with(R"({"error":{"kind":")")) << result.out;  // kind first
    EXPECT_FALSE(answer["error"]["message"].get<std::string>().empty());
  }
  // The loop only asks for some message; this pins the exact text for one failure of the file
  // system.
  const auto missing = run_invoke({"get_image_dimensions", path_args(dir.file("missing.png"))});
  EXPECT_EQ(missing.out, R"x({"error":{"kind":"io","message":"No such file or directory (os error 2)"}})x"
                         "\n");
}

}  // namespace
}  // namespace orlavo::test
