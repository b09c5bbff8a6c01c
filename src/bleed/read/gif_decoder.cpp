// GIF through giflib: the first frame only, placed on the logical screen.
//
// The canvas is the logical screen, grown when the first frame sticks out of it
// (or the screen is declared 0 × 0), so no decoded pixel is lost. Canvas pixels
// that the frame does not cover, and the frame's transparent index, are
// transparent black; every other pixel gets alpha 255. The result is always
// Rgba8.

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "bleed/read/decoders.hpp"

namespace orlavo::bleed {

namespace {

struct GifCloser {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

int read_from_source(GifFileType* gif, GifByteType* out, int size) {
  auto* file = static_cast<SourceFile*>(gif->UserData);
  auto count = file->read({out, static_cast<std::size_t>(size)});
  return count ? static_cast<int>(*count) : 0;
}

Failure gif_failure(int error_code) {
  const char* text = GifErrorString(error_code);
  return image_failure(text != nullptr ? text : "The GIF file could not be decoded");
}

// Rows of an interlaced frame arrive in four passes: every 8th row from 0,
// every 8th from 4, every 4th from 2, every 2nd from 1.
std::vector<int> frame_row_order(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) {
      rows.push_back(y);
    }
    return rows;
  }
  constexpr std::array<int, 4> kStart{0, 4, 2, 1};
  constexpr std::array<int, 4> kStep{8, 8, 4, 2};
  for (std::size_t pass = 0; pass < kStart.size(); ++pass) {
    for (int y = kStart[pass]; y < height; y += kStep[pass]) {
      rows.push_back(y);
    }
  }
  return rows;
}

// Skips an extension block, keeping the transparent index of a graphic control block.
Result<int> read_extension(GifFileType* gif, int transparent_index) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
    return std::unexpected(gif_failure(gif->Error));
  }
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
    GraphicsControlBlock control{};
    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
      transparent_index = control.TransparentColor;
    }
  }
  while (block != nullptr) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
      return std::unexpected(gif_failure(gif->Error));
    }
  }
  return transparent_index;
}

Result<RasterImage> read_first_frame(GifFileType* gif, int transparent_index, const DecodeLimits& limits) {
  if (DGifGetImageDesc(gif) == GIF_ERROR) {
    return std::unexpected(gif_failure(gif->Error));
  }
  const GifImageDesc& frame = gif->Image;
  if (frame.Left < 0 || frame.Top < 0 || frame.Width <= 0 || frame.Height <= 0) {
    return std::unexpected(image_failure("The GIF frame has no pixels"));
  }
  const auto frame_left = static_cast<std::uint32_t>(frame.Left);
  const auto frame_top = static_cast<std::uint32_t>(frame.Top);
  const auto frame_width = static_cast<std::uint32_t>(frame.Width);
  const auto frame_height = static_cast<std::uint32_t>(frame.Height);
  const std::uint32_t width = std::max(static_cast<std::uint32_t>(std::max(gif->SWidth, 0)), frame_left + frame_width);
  const std::uint32_t height =
      std::max(static_cast<std::uint32_t>(std::max(gif->SHeight, 0)), frame_top + frame_height);

  auto image = allocate_source_image(limits, width, height, PixelLayout::Rgba8);
  if (!image) {
    return image;
  }

  const ColorMapObject* palette = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (palette == nullptr) {
    return std::unexpected(image_failure("The GIF frame has no colour table"));
  }
  // Indices past the table's end show as opaque black.
  std::array<std::array<std::uint8_t, 4>, 256> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    colours[i] = {0, 0, 0, 255};
    if (i < static_cast<std::size_t>(std::max(palette->ColorCount, 0))) {
      const GifColorType& c = palette->Colors[i];
      colours[i] = {c.Red, c.Green, c.Blue, 255};
    }
  }
  if (transparent_index >= 0 && transparent_index < 256) {
    colours[static_cast<std::size_t>(transparent_index)] = {0, 0, 0, 0};
  }

  std::vector<GifPixelType> line(frame_width);
  for (const int y : frame_row_order(frame.Height, frame.Interlace)) {
    if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
      return std::unexpected(gif_failure(gif->Error));
    }
    std::uint8_t* out = image->row(frame_top + static_cast<std::uint32_t>(y)) + std::size_t{frame_left} * 4;
    for (const GifPixelType index : line) {
      std::memcpy(out, colours[index].data(), 4);
      out += 4;
    }
  }
  return image;
}

}  // namespace

Result<RasterImage> decode_gif(SourceFile& file) {
  int error = 0;
  GifHandle gif(DGifOpen(&file, read_from_source, &error));
  if (!gif) {
    return std::unexpected(gif_failure(error));
  }
  int transparent_index = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) {
      return std::unexpected(gif_failure(gif->Error));
    }
    switch (record) {
      case IMAGE_DESC_RECORD_TYPE: return read_first_frame(gif.get(), transparent_index, file.limits());
      case EXTENSION_RECORD_TYPE: {
        auto next = read_extension(gif.get(), transparent_index);
        if (!next) {
          return std::unexpected(next.error());
        }
        transparent_index = *next;
        break;
      }
      case TERMINATE_RECORD_TYPE: return std::unexpected(image_failure("The GIF file holds no image"));
      default: return std::unexpected(gif_failure(D_GIF_ERR_WRONG_RECORD));
    }
  }
}

}  // namespace orlavo::bleed
