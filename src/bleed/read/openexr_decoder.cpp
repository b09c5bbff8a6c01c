// OpenEXR through the OpenEXR library, read from the file's bytes in memory.
//
// The image is the data window of the first part. R, G, B (and A) channels,
// half or float, become RgbF32 / RgbaF32; a channel of the three that is
// missing reads as 0. A luminance-only file (Y, optionally A) is repeated into
// RGB, and luminance/chroma files (Y, RY, BY) go through the library's RGBA
// reader. Values are kept as stored: nothing is clamped.
//
// The header is parsed on its own first, so the decoded-size limit is applied
// before the library builds its reader or any pixel buffer.

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <ImfRgbaFile.h>
#include <ImfVersion.h>

#include <cstring>
#include <exception>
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
  Imath::Box2i data_window;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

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
  plan.data_window = header.dataWindow();
  const std::int64_t width = std::int64_t{plan.data_window.max.x} - plan.data_window.min.x + 1;
  const std::int64_t height = std::int64_t{plan.data_window.max.y} - plan.data_window.min.y + 1;
  if (width <= 0 || height <= 0) {
    return std::unexpected(image_failure("The OpenEXR data window is empty"));
  }
  plan.width = static_cast<std::uint32_t>(width);
  plan.height = static_cast<std::uint32_t>(height);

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

void read_channels(Imf::IStream& stream, const ExrPlan& plan, RasterImage& image) {
  Imf::InputFile input(stream);
  const std::size_t pixel = image.pixel_bytes();
  const std::size_t row = image.row_bytes();
  auto* base = reinterpret_cast<char*>(image.bytes().data());
  const auto slice = [&](std::size_t channel, double fill) {
    return Imf::Slice::Make(Imf::FLOAT, base + channel * sizeof(float), plan.data_window, pixel, row, 1, 1, fill);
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
  input.readPixels(plan.data_window.min.y, plan.data_window.max.y);

  if (plan.channels == ChannelSet::Luminance) {
    auto samples = image.samples<float>();
    const std::size_t channels = image.channels();
    for (std::size_t i = 0; i < samples.size(); i += channels) {
      samples[i + 1] = samples[i];
      samples[i + 2] = samples[i];
    }
  }
}

// The RGBA reader converts luminance/chroma to RGB; one row at a time keeps its buffer small.
void read_luminance_chroma(Imf::IStream& stream, const ExrPlan& plan, RasterImage& image) {
  Imf::RgbaInputFile input(stream);
  std::vector<Imf::Rgba> row(plan.width);
  const std::size_t channels = image.channels();
  // The library addresses pixels by data-window coordinates; with a y stride of
  // 0 every row lands in the same buffer.
  input.setFrameBuffer(row.data() - plan.data_window.min.x, 1, 0);
  for (std::uint32_t y = 0; y < plan.height; ++y) {
    input.readPixels(plan.data_window.min.y + static_cast<int>(y));
    auto* out = reinterpret_cast<float*>(image.row(y));
    for (const Imf::Rgba& pixel : row) {
      out[0] = pixel.r;
      out[1] = pixel.g;
      out[2] = pixel.b;
      if (channels == 4) {
        out[3] = pixel.a;
      }
      out += channels;
    }
  }
}

Result<RasterImage> decode_exr_bytes(const std::string& name, std::span<const std::uint8_t> bytes,
                                     const DecodeLimits& limits) {
  auto plan = read_plan(name, bytes);
  if (!plan) {
    return std::unexpected(plan.error());
  }
  auto image = allocate_source_image(limits, plan->width, plan->height, plan->alpha ? PixelLayout::RgbaF32 : PixelLayout::RgbF32);
  if (!image) {
    return image;
  }
  MemoryStream stream(name, bytes);
  if (plan->channels == ChannelSet::LuminanceChroma) {
    read_luminance_chroma(stream, *plan, *image);
  } else {
    read_channels(stream, *plan, *image);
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
