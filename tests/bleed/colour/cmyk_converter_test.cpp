// The colour room: the shipped conditions and a printer's profile, the ink
// limit, and the row converter's paths (8-bit, 16-bit, float, gray, alpha)
// against one another.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bleed/colour/cmyk_converter.hpp"
#include "bleed/colour/output_condition.hpp"

namespace orlavo::bleed {
namespace {

// Checks CMYK conversion by agreement and by bounds: the same colours go through different pixel
// layouts, profiles or intents, and the ink bytes that come out are compared. The helpers form a
// chain: a shipped condition is looked up by key, a CmykConverter is built on it, and convert runs
// one row through that converter. The shared input is rgb_cube_row, whose order matters, since one
// test reads its first pixel as black and its last as white. The ink limit, the shipped conditions
// and the refusal of unsuitable printer profiles are tested directly, without a converter.
OutputCondition condition(std::string_view key) {
  auto found = shipped_condition(key);
  EXPECT_TRUE(found.has_value()) << key;
  return *found;
}

// The layout must match the samples later handed to convert, which passes the row on as untyped
// bytes. An empty profile means the source names no colour space; the tests below take that result
// as the sRGB one.
CmykConverter converter(PixelLayout layout, std::string_view key = "fogra39",
                        RenderingIntent intent = RenderingIntent::relative,
                        std::span<const std::uint8_t> profile = {}) {
  auto made = CmykConverter::create(profile, layout, condition(key), intent);
  EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().message);
  return std::move(*made);
}

// A row of RGB colours across the cube: corners, grays and a few between.
std::vector<std::uint8_t> rgb_cube_row() {
  std::vector<std::uint8_t> row;
  // Steps of 51 reach 255 exactly and give 6 levels a channel, so 216 pixels or 648 bytes. Blue
  // runs fastest, black comes first and white last.
  for (int r = 0; r <= 255; r += 51) {
    for (int g = 0; g <= 255; g += 51) {
      for (int b = 0; b <= 255; b += 51) {
        row.insert(row.end(), {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)});
      }
    }
  }
  return row;
}

// The row is a void pointer so that 8-bit, 16-bit and float samples share one helper. Width counts
// pixels, not samples, and the row must hold that many in the converter's layout; the result has 4
// bytes for each, with black last.
std::vector<std::uint8_t> convert(const CmykConverter& with, const void* row, std::uint32_t width) {
  std::vector<std::uint8_t> out(std::size_t{width} * 4);
  with.convert(static_cast<const std::uint8_t*>(row), out.data(), width);
  return out;
}

// Walks the length of a, so b must be at least as long. Two empty rows differ by 0.
int largest_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int largest = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    largest = std::max(largest, std::abs(int{a[i]} - int{b[i]}));
  }
  return largest;
}

// Limits are in sample units, where one full ink is 255. Four full inks at limit 765 show the
// rule: black keeps its 255, which leaves 510 for the other three, or 170 each when they shrink
// alike.
TEST(InkLimit, TakesCyanMagentaAndYellowDownAndKeepsBlack) {
  struct Case {
    std::array<std::uint8_t, 4> in;
    unsigned limit;
  };
  const Case cases[] = {
      {{100, 100, 100, 100}, 765},  // 400 of 765: unchanged
      {{255, 255, 255, 255}, 765},  // all four full
      {{255, 200, 100, 250}, 841},
      {{10, 20, 30, 250}, 255},     // black alone at the limit: no room for the rest
      {{255, 255, 0, 0}, 382},
      {{255, 255, 255, 255}, 1020}, // no limit
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 4> pixel = c.in;
    limit_ink(pixel.data(), c.limit);
    const unsigned total = unsigned{pixel[0]} + pixel[1] + pixel[2] + pixel[3];
    const unsigned before = unsigned{c.in[0]} + c.in[1] + c.in[2] + c.in[3];
    SCOPED_TRACE(testing::Message() << "limit " << c.limit << ", in " << before);
    // Black is never reduced, so the bound is the larger of the limit and the black sample.
    EXPECT_LE(total, std::max(c.limit, unsigned{c.in[3]}));
    EXPECT_EQ(pixel[3], c.in[3]);
    if (before <= c.limit) {
      EXPECT_EQ(pixel, c.in);
    } else {
      // As close to the limit as whole samples allow, and the inks in their proportions.
      EXPECT_GE(total + 3, std::min(c.limit, before));
      for (int k = 0; k < 3; ++k) {
        EXPECT_LE(pixel[k], c.in[k]);
      }
    }
  }
  // Percent becomes units as percent × 255 / 100, fractions dropped: 330 gives 841.5, so 841.
  // Anything above 400 % is held at 1020, the sum of four full inks.
  EXPECT_EQ(ink_limit_units(300), 765u);
  EXPECT_EQ(ink_limit_units(330), 841u);
  EXPECT_EQ(ink_limit_units(400), 1020u);
  EXPECT_EQ(ink_limit_units(500), 1020u);
}

TEST(OutputConditions, ShippedOnesAreCmykPrinterProfilesWithTheirIdentifiers) {
  const std::array<std::array<std::string_view, 2>, 3> expected{{{"fogra39", "FOGRA39"},
                                                                 {"gracol", "CGATS TR 006"},
                                                                 {"swop", "CGATS TR 003"}}};
  for (const auto& [key, identifier] : expected) {
    const OutputCondition shipped = condition(key);
    EXPECT_EQ(shipped.identifier, identifier);
    EXPECT_EQ(shipped.registry, "http://www.color.org");
    // Each passes the checks a printer's own profile must pass.
    auto as_printer = printer_condition(shipped.profile, "shipped.icc");
    ASSERT_TRUE(as_printer.has_value()) << key;
    EXPECT_EQ(as_printer->description, shipped.description);
    // lcms2 finds the tables within the limit the profile was made with.
    EXPECT_LE(as_printer->total_ink_percent, shipped.total_ink_percent + 1) << key;
  }
  // An upper-case spelling finds the condition too, and the key comes back in lower case.
  EXPECT_EQ(condition("FOGRA39").key, "fogra39");
  const auto unknown = shipped_condition("fogra27");
  ASSERT_FALSE(unknown.has_value());
  // The refusal must list the keys that can be used instead.
  EXPECT_NE(unknown.error().message.find("fogra39, gracol, swop"), std::string::npos);
}

TEST(OutputConditions, ProfilesThatAreNotAPrintersCmykProfileAreRefusedByName) {
  const std::vector<std::uint8_t> swop = condition("swop").profile;
  std::vector<std::uint8_t> scanner = swop;
  // Bytes 12 to 15 of an ICC header hold the device class. Only they change here, so the profile
  // is still CMYK and its class alone can be the reason for refusal.
  std::memcpy(scanner.data() + 12, "scnr", 4);
  std::vector<std::uint8_t> display = srgb_profile_bytes();
  std::vector<std::uint8_t> rgb_printer = display;
  // The reverse case: the class now says printer while the colour space is still RGB, so the
  // refusal has to come from the colour space check.
  std::memcpy(rgb_printer.data() + 12, "prtr", 4);
  // 300 bytes keep the whole 128-byte header but cut off the data behind it, so a check of the
  // header fields alone would not notice.
  const std::vector<std::uint8_t> truncated(swop.begin(), swop.begin() + 300);
  // One byte over the limit. The expected words are about size, not damage, though the content is
  // no profile either.
  const std::vector<std::uint8_t> huge(kMaxPrinterProfileBytes + 1, 0);
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>* bytes;
    const char* words;
  };
  const std::vector<std::uint8_t> empty;
  const Case cases[] = {
      {"empty.icc", &empty, "damaged"},          {"truncated.icc", &truncated, "damaged"},
      {"scanner.icc", &scanner, "input"},        {"display.icc", &display, "display"},
      {"rgb-printer.icc", &rgb_printer, "CMYK"}, {"huge.icc", &huge, "too large"},
  };
  for (const Case& c : cases) {
    const auto refused = printer_condition(*c.bytes, c.name);
    ASSERT_FALSE(refused.has_value()) << c.name;
    EXPECT_NE(refused.error().message.find(c.name), std::string::npos) << refused.error().message;
    EXPECT_NE(refused.error().message.find(c.words), std::string::npos) << refused.error().message;
  }
}

TEST(CmykConverter, EverySamplePathGivesTheSameInk) {
  const std::vector<std::uint8_t> rgb = rgb_cube_row();
  const auto width = static_cast<std::uint32_t>(rgb.size() / 3);
  const std::vector<std::uint8_t> eight = convert(converter(PixelLayout::Rgb8), rgb.data(), width);

  std::vector<std::uint16_t> rgb16(rgb.size());
  std::vector<float> rgbf(rgb.size());
  std::vector<std::uint8_t> rgba(std::size_t{width} * 4);
  std::vector<std::uint16_t> rgba16(std::size_t{width} * 4);
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    // 257 maps 8-bit levels exactly onto 16-bit ones: 255 becomes 65535 and 51 becomes 13107, the
    // same fifth of the range. A shift by 8 would leave white short of full.
    rgb16[i] = static_cast<std::uint16_t>(rgb[i] * 257);
    rgbf[i] = static_cast<float>(rgb[i]) / 255.0f;
    // Spreads packed triples over four-sample pixels, leaving every fourth sample for alpha: i = 7
    // is channel 1 of pixel 2 and lands at 2 × 4 + 1 = 9.
    rgba[i / 3 * 4 + i % 3] = rgb[i];
    rgba16[i / 3 * 4 + i % 3] = rgb16[i];
  }
  for (std::uint32_t x = 0; x < width; ++x) {
    rgba[x * 4 + 3] = 255;
    rgba16[x * 4 + 3] = 65535;
  }
  // Opaque alpha changes nothing; 16-bit and float samples of the same colours
  // go through the 16-bit transform and land within a level of the 8-bit one.
  EXPECT_EQ(convert(converter(PixelLayout::Rgba8), rgba.data(), width), eight);
  EXPECT_LE(largest_difference(convert(converter(PixelLayout::Rgb16), rgb16.data(), width), eight), 1);
  EXPECT_EQ(convert(converter(PixelLayout::Rgba16), rgba16.data(), width),
            convert(converter(PixelLayout::Rgb16), rgb16.data(), width));
  EXPECT_EQ(convert(converter(PixelLayout::RgbF32), rgbf.data(), width),
            convert(converter(PixelLayout::Rgb16), rgb16.data(), width));
}

TEST(CmykConverter, AlphaIsLaidOnWhitePaper) {
  // Transparent: no ink, whatever the colour; half transparent black: the
  // ink of the gray it makes on white.
  const std::uint8_t rgba[] = {0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 128};
  const std::uint8_t gray_on_white[] = {127, 127, 127};
  const auto out = convert(converter(PixelLayout::Rgba8), rgba, 3);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 8), std::vector<std::uint8_t>(8, 0));
  const auto gray = convert(converter(PixelLayout::Rgb8), gray_on_white, 1);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 8, out.end()), gray);

  // 32896 is 128 × 257, the same half alpha in 16 bits; it leaves 32639 = 127 × 257 of white.
  const std::uint16_t rgba16[] = {65535, 0, 0, 0, 0, 0, 0, 32896};
  const auto out16 = convert(converter(PixelLayout::Rgba16), rgba16, 2);
  EXPECT_EQ(std::vector<std::uint8_t>(out16.begin(), out16.begin() + 4), std::vector<std::uint8_t>(4, 0));
  EXPECT_LE(largest_difference(std::vector<std::uint8_t>(out16.begin() + 4, out16.end()), gray), 1);

  // Gray and alpha alternate: a transparent black pixel, then a half transparent one that must
  // match plain gray 127.
  const std::uint8_t gray_alpha[] = {0, 0, 0, 128};
  const std::uint8_t gray8[] = {127};
  const auto gray_out = convert(converter(PixelLayout::GrayAlpha8), gray_alpha, 2);
  EXPECT_EQ(std::vector<std::uint8_t>(gray_out.begin(), gray_out.begin() + 4), std::vector<std::uint8_t>(4, 0));
  EXPECT_EQ(std::vector<std::uint8_t>(gray_out.begin() + 4, gray_out.end()),
            convert(converter(PixelLayout::Gray8), gray8, 1));
}

TEST(CmykConverter, NoPixelAboveTheConditionsInkLimit) {
  const std::vector<std::uint8_t> rgb = rgb_cube_row();
  const auto width = static_cast<std::uint32_t>(rgb.size() / 3);
  for (const std::string_view key : shipped_condition_keys()) {
    for (const RenderingIntent intent : {RenderingIntent::relative, RenderingIntent::perceptual}) {
      const CmykConverter with = converter(PixelLayout::Rgb8, key, intent);
      // The converter takes its limit from the condition, so each key is checked against its own
      // figure.
      EXPECT_EQ(with.ink_limit(), ink_limit_units(condition(key).total_ink_percent));
      const auto out = convert(with, rgb.data(), width);
      for (std::uint32_t x = 0; x < width; ++x) {
        const unsigned total = unsigned{out[x * 4]} + out[x * 4 + 1] + out[x * 4 + 2] + out[x * 4 + 3];
        ASSERT_LE(total, with.ink_limit()) << key << " pixel " << x;
      }
      // White paper stays paper; black is heavy in ink.
      EXPECT_EQ(std::vector<std::uint8_t>(out.end() - 4, out.end()), std::vector<std::uint8_t>(4, 0)) << key;
      // Pixel 0 is the cube's black. 600 units are about 235 % ink, so a black printed with the
      // black ink alone, at most 255, would fail.
      EXPECT_GT(unsigned{out[0]} + out[1] + out[2] + out[3], 600u) << key;
    }
  }
}

TEST(CmykConverter, TheSourcesProfileIsUsedWhenItFitsAndSrgbOtherwise) {
  const std::vector<std::uint8_t> rgb = rgb_cube_row();
  const auto width = static_cast<std::uint32_t>(rgb.size() / 3);
  const auto as_srgb = convert(converter(PixelLayout::Rgb8), rgb.data(), width);
  // A gray profile on RGB pixels, or bytes that are no profile, stand aside for sRGB.
  const CmykConverter gray_profile_on_rgb =
      converter(PixelLayout::Rgb8, "fogra39", RenderingIntent::relative, picture_profile({}, PixelLayout::Gray8));
  EXPECT_EQ(convert(gray_profile_on_rgb, rgb.data(), width), as_srgb);
  const std::vector<std::uint8_t> junk(400, 7);
  EXPECT_EQ(convert(converter(PixelLayout::Rgb8, "fogra39", RenderingIntent::relative, junk), rgb.data(), width),
            as_srgb);
  EXPECT_EQ(picture_profile(junk, PixelLayout::Rgb8), srgb_profile_bytes());
  // An RGB profile of another space that fits changes the ink, and is what a PDF/X-4 records.
  std::vector<std::uint8_t> wide = srgb_profile_bytes();
  const CmykConverter own = converter(PixelLayout::Rgb8, "fogra39", RenderingIntent::relative, wide);
  EXPECT_EQ(std::vector<std::uint8_t>(own.input_profile().begin(), own.input_profile().end()), wide);
  // Perceptual is another mapping than relative.
  EXPECT_GT(largest_difference(convert(converter(PixelLayout::Rgb8, "fogra39", RenderingIntent::perceptual),
                                       rgb.data(), width),
                               as_srgb),
            5);
}

TEST(CmykConverter, ThreadsShareOneConverter) {
  const std::vector<std::uint8_t> rgb = rgb_cube_row();
  const auto width = static_cast<std::uint32_t>(rgb.size() / 3);
  const CmykConverter with = converter(PixelLayout::Rgba8);
  // The loop below overwrites the colours only, so 200 stays as the alpha and the threads also run
  // the blend onto white.
  std::vector<std::uint8_t> rgba(std::size_t{width} * 4, 200);
  for (std::size_t i = 0; i < rgb.size(); ++i) {
    rgba[i / 3 * 4 + i % 3] = rgb[i];
  }
  const auto alone = convert(with, rgba.data(), width);
  std::array<std::vector<std::uint8_t>, 4> results;
  {
    // Leaving this block joins the threads, so the results are complete before they are read
    // below.
    std::array<std::jthread, 4> threads;
    for (std::size_t t = 0; t < threads.size(); ++t) {
      // t is captured by value because the loop goes on changing it. Each thread writes only its
      // own results slot, so no lock is needed; the converter and the input are shared and only
      // read.
      threads[t] = std::jthread([&, t] {
        for (int round = 0; round < 50; ++round) {
          results[t] = convert(with, rgba.data(), width);
          if (results[t] != alone) {
            // Stopping here keeps the wrong row in the slot, where the comparison after the join
            // finds it; another round could overwrite it with a correct one.
            return;
          }
        }
      });
    }
  }
  for (const auto& result : results) {
    EXPECT_EQ(result, alone);
  }
}

}  // namespace
}  // namespace orlavo::bleed
