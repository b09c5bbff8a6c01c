// OpenEXR through the OpenEXR library, read from the file's bytes in memory.
//
// The image is the display window of the first part. The pixels of the data
// window are placed at their offset inside it, clipped where the data window
// reaches past it; every other position is transparent black (black where
// there is no alpha). R, G, B (and A) channels, half or float, become RgbF32 /
// RgbaF32; a channel of the three that is missing reads as 0. A
// luminance-only file (Y, optionally A) is repeated into RGB, and
// luminance/chroma files (Y, RY, BY) go through the library's RGBA reader.
// Colour is stored premultiplied by alpha; it is divided back (0 where alpha
// is 0) so that every layout holds straight alpha. Values are otherwise kept
// as stored: nothing is clamped.
//
// The header is parsed on its own first, so the decoded-size limit is applied
// before the library builds its reader or any pixel buffer: to the display
// window, which is the image, and to the data window, which the library
// decodes whole.

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfRgbaFile.h>
#include <ImfVersion.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "bleed/image/byte_order.hpp"
#include "bleed/read/decoders.hpp"

namespace orlavo::bleed {

namespace {

class MemoryStream final : public Imf::IStream {
 public:
  MemoryStream(const std::string& name, std::span<const std::uint8_t> bytes) : Imf::IStream(name.c_str()), bytes_(bytes) {}

  bool isMemoryMapped() const override { return true; }

  char* readMemoryMapped(int n) override { return take(n); }

  bool read(char c[], int n) override {
    std::memcpy(c, take(n), static_cast<std::size_t>(n));
    return position_ < bytes_.size();
  }

  uint64_t tellg() override { return position_; }
  void seekg(uint64_t position) override { position_ = position; }

 private:
  char* take(int n) {
    const std::uint64_t left = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
    if (n < 0 || static_cast<std::uint64_t>(n) > left) {
      throw Iex::InputExc("Early end of file");
    }
    // The library only reads through this pointer; its interface is not const.
    char* at = reinterpret_cast<char*>(const_cast<std::uint8_t*>(bytes_.data())) + position_;
    position_ += static_cast<std::uint64_t>(n);
    return at;
  }

  std::span<const std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
};

enum class ChannelSet { Rgb, Luminance, LuminanceChroma };

struct ExrPlan {
  ChannelSet channels = ChannelSet::Rgb;
  bool alpha = false;
  Imath::Box2i display_window;  // the image
  Imath::Box2i data_window;     // the stored pixels
  std::uint32_t width = 0;      // of the display window
  std::uint32_t height = 0;
  std::uint32_t data_width = 0;
  std::uint32_t data_height = 0;

  PixelLayout layout() const { return alpha ? PixelLayout::RgbaF32 : PixelLayout::RgbF32; }
  // Where the data window's pixels are inside the image, when it lies wholly inside.
  bool data_inside_display() const {
    return display_window.min.x <= data_window.min.x && display_window.min.y <= data_window.min.y &&
           data_window.max.x <= display_window.max.x && data_window.max.y <= display_window.max.y;
  }
};

// Width and height of a window, or nothing when it is empty or wider than 32 bits.
std::optional<std::pair<std::uint32_t, std::uint32_t>> window_size(const Imath::Box2i& window) {
  const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
  const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
  if (width <= 0 || height <= 0) {
    return std::nullopt;
  }
  return std::pair{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

Result<ExrPlan> read_plan(const std::string& name, std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 8 || !Imf::isImfMagic(reinterpret_cast<const char*>(bytes.data()))) {
    return std::unexpected(image_failure("The file is not an OpenEXR image"));
  }
  auto version = static_cast<int>(load_le32(bytes.data() + 4));  // readFrom() takes it by reference
  if (Imf::getVersion(version) != Imf::EXR_VERSION) {
    return std::unexpected(image_failure("The OpenEXR file has an unsupported version"));
  }
  MemoryStream stream(name, bytes);
  stream.seekg(8);
  Imf::Header header;
  header.readFrom(stream, version);

  ExrPlan plan;
  plan.display_window = header.displayWindow();
  plan.data_window = header.dataWindow();
  const auto display = window_size(plan.display_window);
  if (!display) {
    return std::unexpected(image_failure("The OpenEXR display window is empty"));
  }
  const auto data = window_size(plan.data_window);
  if (!data) {
    return std::unexpected(image_failure("The OpenEXR data window is empty"));
  }
  std::tie(plan.width, plan.height) = *display;
  std::tie(plan.data_width, plan.data_height) = *data;

  const Imf::ChannelList& channels = header.channels();
  const auto has = [&](const char* channel) { return channels.findChannel(channel) != nullptr; };
  plan.alpha = has("A");
  if (has("R") || has("G") || has("B")) {
    plan.channels = ChannelSet::Rgb;
  } else if (has("Y") && (has("RY") || has("BY"))) {
    plan.channels = ChannelSet::LuminanceChroma;
  } else if (has("Y")) {
    plan.channels = ChannelSet::Luminance;
  } else {
    return std::unexpected(image_failure("The OpenEXR image has no R, G, B or Y channel"));
  }
  return plan;
}

bool fits_limit(const DecodeLimits& limits, std::uint32_t width, std::uint32_t height, PixelLayout layout) {
  const auto size = image_byte_size(width, height, layout);
  return size && *size <= limits.max_source_bytes;
}

// The part of the data window inside the display window; nothing when they do not meet.
std::optional<Imath::Box2i> visible_part(const ExrPlan& plan) {
  const Imath::Box2i& data = plan.data_window;
  const Imath::Box2i& display = plan.display_window;
  const Imath::Box2i box(Imath::V2i(std::max(data.min.x, display.min.x), std::max(data.min.y, display.min.y)),
                         Imath::V2i(std::min(data.max.x, display.max.x), std::min(data.max.y, display.max.y)));
  if (box.min.x > box.max.x || box.min.y > box.max.y) {
    return std::nullopt;
  }
  return box;
}

// Reads the data window into `target`, whose first pixel stands at `origin`
// and which holds the whole data window.
void read_channels(Imf::IStream& stream, const ExrPlan& plan, RasterImage& target, const Imath::V2i& origin) {
  Imf::InputFile input(stream);
  const std::size_t pixel = target.pixel_bytes();
  const Imath::Box2i& data = plan.data_window;
  char* first = reinterpret_cast<char*>(target.row(static_cast<std::uint32_t>(data.min.y - origin.y))) +
                static_cast<std::size_t>(data.min.x - origin.x) * pixel;
  const auto slice = [&](std::size_t channel, double fill) {
    return Imf::Slice::Make(Imf::FLOAT, first + channel * sizeof(float), data.min, plan.data_width, plan.data_height,
                            pixel, target.row_bytes(), 1, 1, fill);
  };
  Imf::FrameBuffer frame;
  if (plan.channels == ChannelSet::Rgb) {
    frame.insert("R", slice(0, 0.0));
    frame.insert("G", slice(1, 0.0));
    frame.insert("B", slice(2, 0.0));
  } else {
    frame.insert("Y", slice(0, 0.0));
  }
  if (plan.alpha) {
    frame.insert("A", slice(3, 1.0));
  }
  input.setFrameBuffer(frame);
  input.readPixels(data.min.y, data.max.y);

  if (plan.channels == ChannelSet::Luminance) {
    auto samples = target.samples<float>();
    const std::size_t channels = target.channels();
    for (std::size_t i = 0; i < samples.size(); i += channels) {
      samples[i + 1] = samples[i];
      samples[i + 2] = samples[i];
    }
  }
}

// Copies the visible part of a data-window image into the display-window image.
void place_visible_part(const ExrPlan& plan, const RasterImage& data_image, RasterImage& image) {
  const auto visible = visible_part(plan);
  if (!visible) {
    return;
  }
  const std::size_t pixel = image.pixel_bytes();
  const std::size_t bytes = static_cast<std::size_t>(visible->max.x - visible->min.x + 1) * pixel;
  for (int y = visible->min.y; y <= visible->max.y; ++y) {
    const std::uint8_t* from = data_image.row(static_cast<std::uint32_t>(y - plan.data_window.min.y)) +
                               static_cast<std::size_t>(visible->min.x - plan.data_window.min.x) * pixel;
    std::uint8_t* to = image.row(static_cast<std::uint32_t>(y - plan.display_window.min.y)) +
                       static_cast<std::size_t>(visible->min.x - plan.display_window.min.x) * pixel;
    std::memcpy(to, from, bytes);
  }
}

// The RGBA reader converts luminance/chroma to RGB; one row at a time keeps its buffer small.
void read_luminance_chroma(Imf::IStream& stream, const ExrPlan& plan, RasterImage& image) {
  Imf::RgbaInputFile input(stream);
  const auto visible = visible_part(plan);
  if (!visible) {
    return;
  }
  std::vector<Imf::Rgba> row(plan.data_width);
  // The library addresses pixels by data-window coordinates; with a y stride of
  // 0 every row lands in the same buffer. The base is worked out in integers:
  // it may lie far outside the buffer.
  const auto base = reinterpret_cast<std::uintptr_t>(row.data()) -
                    static_cast<std::uintptr_t>(static_cast<std::intptr_t>(plan.data_window.min.x)) * sizeof(Imf::Rgba);
  input.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(base), 1, 0);
  const std::size_t channels = image.channels();
  for (int y = visible->min.y; y <= visible->max.y; ++y) {
    input.readPixels(y);
    auto* out = reinterpret_cast<float*>(image.row(static_cast<std::uint32_t>(y - plan.display_window.min.y))) +
                static_cast<std::size_t>(visible->min.x - plan.display_window.min.x) * channels;
    for (int x = visible->min.x; x <= visible->max.x; ++x, out += channels) {
      const Imf::Rgba& pixel = row[static_cast<std::size_t>(x - plan.data_window.min.x)];
      out[0] = pixel.r;
      out[1] = pixel.g;
      out[2] = pixel.b;
      if (channels == 4) {
        out[3] = pixel.a;
      }
    }
  }
}

// Premultiplied colour back to straight: c / a where a > 0, else 0.
void undo_premultiplied_alpha(RasterImage& image) {
  auto samples = image.samples<float>();
  for (std::size_t i = 0; i < samples.size(); i += 4) {
    const float a = samples[i + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      samples[i + c] = a > 0.0f ? samples[i + c] / a : 0.0f;
    }
  }
}

Result<RasterImage> decode_exr_bytes(const std::string& name, std::span<const std::uint8_t> bytes,
                                     const DecodeLimits& limits) {
  auto plan = read_plan(name, bytes);
  if (!plan) {
    return std::unexpected(plan.error());
  }
  // The library decodes the whole data window, whatever part of it is shown.
  if (!fits_limit(limits, plan->data_width, plan->data_height, plan->layout())) {
    return std::unexpected(
        source_memory_failure(limits, image_byte_size(plan->data_width, plan->data_height, plan->layout())));
  }
  auto image = allocate_source_image(limits, plan->width, plan->height, plan->layout());
  if (!image) {
    return image;
  }
  MemoryStream stream(name, bytes);
  if (plan->channels == ChannelSet::LuminanceChroma) {
    read_luminance_chroma(stream, *plan, *image);
  } else if (plan->data_inside_display()) {
    read_channels(stream, *plan, *image, plan->display_window.min);
  } else {
    auto data_image = allocate_source_image(limits, plan->data_width, plan->data_height, plan->layout());
    if (!data_image) {
      return data_image;
    }
    read_channels(stream, *plan, *data_image, plan->data_window.min);
    place_visible_part(*plan, *data_image, *image);
  }
  if (plan->alpha) {
    undo_premultiplied_alpha(*image);
  }
  return image;
}

}  // namespace

Result<RasterImage> decode_openexr(SourceFile& file) {
  auto bytes = file.read_rest();
  if (!bytes) {
    return std::unexpected(image_failure(bytes.error().message));
  }
  try {
    return decode_exr_bytes(file.path(), *bytes, file.limits());
  } catch (const std::exception& error) {
    return std::unexpected(image_failure(error.what()));
  } catch (...) {
    return std::unexpected(image_failure("The OpenEXR file could not be decoded"));
  }
}

}  // namespace orlavo::bleed
