// QOI, written a few rows at a time as they are finished. The bytes are those
// of qoi.h's encoder (which needs the whole image): the same choice of
// operation for every pixel, in the same order, with 3 channels (gray is
// repeated into RGB) and the sRGB colour space.

#include <array>
#include <cstdint>

#include "bleed/write/encoders.hpp"
#include "bleed/write/row_output.hpp"

namespace orlavo::bleed {

namespace {

constexpr std::uint8_t kOpIndex = 0x00;
constexpr std::uint8_t kOpDiff = 0x40;
constexpr std::uint8_t kOpLuma = 0x80;
constexpr std::uint8_t kOpRun = 0xc0;
constexpr std::uint8_t kOpRgb = 0xfe;
constexpr int kLongestRun = 62;
// qoi.h refuses this many pixels or more.
constexpr std::uint64_t kMostPixels = 400000000;

struct Pixel {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Pixel&) const = default;
};

// The encoder's state between pixels, which runs on across rows.
class QoiState {
 public:
  // Appends the pixel's operation at `out`; returns the end of what it wrote
  // (at most 5 bytes). `last`: the image's last pixel, which ends a run.
  std::uint8_t* put(Pixel px, bool last, std::uint8_t* out) {
    if (px == previous_) {
      ++run_;
      if (run_ == kLongestRun || last) {
        *out++ = static_cast<std::uint8_t>(kOpRun | (run_ - 1));
        run_ = 0;
      }
      return out;
    }
    if (run_ > 0) {
      *out++ = static_cast<std::uint8_t>(kOpRun | (run_ - 1));
      run_ = 0;
    }
    const int slot = (px.r * 3 + px.g * 5 + px.b * 7 + px.a * 11) % 64;
    if (seen_[static_cast<std::size_t>(slot)] == px) {
      *out++ = static_cast<std::uint8_t>(kOpIndex | slot);
    } else {
      seen_[static_cast<std::size_t>(slot)] = px;
      // Alpha is always opaque here, so never QOI_OP_RGBA.
      const auto vr = static_cast<std::int8_t>(px.r - previous_.r);
      const auto vg = static_cast<std::int8_t>(px.g - previous_.g);
      const auto vb = static_cast<std::int8_t>(px.b - previous_.b);
      const auto vg_r = static_cast<std::int8_t>(vr - vg);
      const auto vg_b = static_cast<std::int8_t>(vb - vg);
      if (vr > -3 && vr < 2 && vg > -3 && vg < 2 && vb > -3 && vb < 2) {
        *out++ = static_cast<std::uint8_t>(kOpDiff | (vr + 2) << 4 | (vg + 2) << 2 | (vb + 2));
      } else if (vg_r > -9 && vg_r < 8 && vg > -33 && vg < 32 && vg_b > -9 && vg_b < 8) {
        *out++ = static_cast<std::uint8_t>(kOpLuma | (vg + 32));
        *out++ = static_cast<std::uint8_t>((vg_r + 8) << 4 | (vg_b + 8));
      } else {
        *out++ = kOpRgb;
        *out++ = px.r;
        *out++ = px.g;
        *out++ = px.b;
      }
    }
    previous_ = px;
    return out;
  }

 private:
  // Every slot starts as transparent black, which no pixel here matches.
  std::array<Pixel, 64> seen_ = [] {
    std::array<Pixel, 64> slots;
    slots.fill(Pixel{0, 0, 0, 0});
    return slots;
  }();
  Pixel previous_{};
  int run_ = 0;
};

void put_u32_be(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

}  // namespace

Result<void> write_qoi(const ImageRows& rows, const EncodeOptions& /*options*/, ByteSink& sink) {
  ReadingRows reading(rows);
  if (rows.width() == 0 || rows.height() == 0 || std::uint64_t{rows.width()} * rows.height() >= kMostPixels) {
    return std::unexpected(image_failure("The image is too large for QOI: fewer than 400 million pixels"));
  }
  const bool gray = rows.layout() == PixelLayout::Gray8;
  SinkPieces out(sink);
  // A row's operations take at most 5 bytes a pixel.
  auto coded = ScratchArray<std::uint8_t>::allocate(std::size_t{rows.width()} * 5);
  if (!out.allocated() || !coded.allocated()) {
    return std::unexpected(image_failure("Out of memory while encoding the QOI image"));
  }
  std::uint8_t header[14] = {'q', 'o', 'i', 'f'};
  put_u32_be(header + 4, rows.width());
  put_u32_be(header + 8, rows.height());
  header[12] = 3;  // channels
  header[13] = 0;  // sRGB
  if (auto put = out.put(header); !put) {
    return put;
  }
  QoiState state;
  auto written = for_each_row(rows, [&](std::uint32_t y) -> Result<void> {
    const std::uint8_t* in = rows.row(y);
    const bool last_row = y + 1 == rows.height();
    std::uint8_t* at = coded.data();
    for (std::uint32_t x = 0; x < rows.width(); ++x) {
      const std::uint8_t* p = in + (gray ? x : 3 * std::size_t{x});
      const Pixel px = gray ? Pixel{p[0], p[0], p[0]} : Pixel{p[0], p[1], p[2]};
      at = state.put(px, last_row && x + 1 == rows.width(), at);
    }
    return out.put({coded.data(), static_cast<std::size_t>(at - coded.data())});
  });
  if (!written) {
    return written;
  }
  constexpr std::uint8_t kPadding[8] = {0, 0, 0, 0, 0, 0, 0, 1};
  if (auto put = out.put(kPadding); !put) {
    return put;
  }
  return finish_writing(out, reading);
}

}  // namespace orlavo::bleed
