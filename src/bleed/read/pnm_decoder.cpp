// The Netpbm family: P1 (plain bitmap), P2 (plain gray), P3 (plain RGB),
// P4 (raw bitmap), P5 (raw gray), P6 (raw RGB) and P7 (PAM). Any of them may
// sit behind any of the pbm/pgm/ppm/pam extensions.
//
// Samples scale from 0..maxval to the layout's full range with
// round(s * full / maxval), halves rounded up, where full is 255 for maxval up
// to 255 and 65535 above. Bitmaps (1 = black) become Gray8 0 and 255.

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "bleed/image/byte_order.hpp"
#include "bleed/read/decoders.hpp"

namespace orlavo::bleed {

namespace {

constexpr std::uint32_t kMaxMaxval = 65535;
constexpr std::size_t kStreamBufferSize = 64 * 1024;
// Both text limits bound only what is kept in memory: the parser still consumes the rest of an
// overlong word or line, so it stays in step with the file.
constexpr std::size_t kMaxTupleTypeLength = 256;
constexpr std::size_t kMaxKeywordLength = 16;

// Byte-at-a-time access for headers and plain rasters, and bulk reads straight
// into the destination for raw rasters, over one SourceFile.
class PnmStream {
 public:
  // The stream only refers to the file, so the file must outlive it. The buffer starts with pos_
  // equal to end_, which makes the first peek() read from the file.
  explicit PnmStream(SourceFile& file) : file_(file), buffer_(kStreamBufferSize) {}

  // The next byte, or -1 at the end of the file (or after a read error).
  int peek() {
    if (pos_ == end_ && !refill()) {
      return -1;
    }
    return buffer_[pos_];
  }

  int get() {
    const int c = peek();
    if (c >= 0) {
      ++pos_;
    }
    return c;
  }

  // True when all of `out` could be filled.
  bool read_exact(std::span<std::uint8_t> out) {
    // Header parsing usually leaves the first raster bytes in the buffer, so those are handed over
    // before the file is read again. If 100 bytes are wanted and 30 are buffered, 30 are copied
    // and 70 come from the file. The direct read happens only once the buffer is drained, so no
    // bytes are skipped or delivered twice.
    const std::size_t buffered = std::min(out.size(), end_ - pos_);
    std::memcpy(out.data(), buffer_.data() + pos_, buffered);
    pos_ += buffered;
    if (buffered == out.size()) {
      return true;
    }
    auto n = file_.read(out.subspan(buffered));
    if (!n) {
      read_error_ = n.error();
      return false;
    }
    // A short read is no error in itself: the caller gets false and asks end_of_data() for the
    // message.
    return buffered + *n == out.size();
  }

  // The failure to report when the data ran out: a read error if there was one.
  Failure end_of_data(std::string_view where) const {
    if (read_error_) {
      return image_failure(fmt::format("PNM: read error: {}", read_error_->message));
    }
    return image_failure(fmt::format("{}: unexpected end of file", where));
  }

 private:
  bool refill() {
    // A read error is sticky: the file is not read again through refill(), and end_of_data() can
    // still report the original cause.
    if (read_error_) {
      return false;
    }
    auto n = file_.read(buffer_);
    if (!n) {
      read_error_ = n.error();
      return false;
    }
    pos_ = 0;
    end_ = *n;
    return end_ > 0;
  }

  SourceFile& file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::optional<Failure> read_error_;
};

constexpr bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

void skip_space_and_comments(PnmStream& in) {
  for (;;) {
    int c = in.peek();
    if (is_space(c)) {
      in.get();
    } else if (c == '#') {
      // The first get() takes the '#' itself, and the loop ends after consuming the line end. With
      // "\r\n" the comment ends at '\r' and the outer loop skips '\n' as whitespace. At the end of
      // the file c turns negative, and the next peek() leads to the return.
      while (c >= 0 && c != '\n' && c != '\r') {
        c = in.get();
      }
    } else {
      return;
    }
  }
}

// End means the data ran out before a first digit; digits that run up to the end of the file still
// count as Ok.
enum class NumberRead { Ok, End, Invalid };

// A decimal number after optional whitespace and comments. It must end at
// whitespace, a comment or the end of the file, and fit in 32 bits.
NumberRead read_number(PnmStream& in, std::uint32_t& value) {
  skip_space_and_comments(in);
  int c = in.peek();
  if (c < 0) {
    return NumberRead::End;
  }
  if (!is_digit(c)) {
    return NumberRead::Invalid;
  }
  std::uint64_t total = 0;
  bool too_big = false;
  while (is_digit(c)) {
    total = total * 10 + static_cast<std::uint64_t>(c - '0');
    // Clamping keeps total small enough that the next multiplication by 10 can't overflow 64 bits,
    // however many digits follow. 4294967295 is accepted, while 4294967296 sets too_big and is
    // refused after its digits are consumed.
    if (total > UINT32_MAX) {
      too_big = true;
      total = UINT32_MAX;
    }
    in.get();
    c = in.peek();
  }
  // The byte that ends the number is only peeked at, never consumed. read_header relies on this to
  // check the single separator before raw samples. "12#" gives 12, and "12a" is invalid.
  if (too_big || (c >= 0 && !is_space(c) && c != '#')) {
    return NumberRead::Invalid;
  }
  value = static_cast<std::uint32_t>(total);
  return NumberRead::Ok;
}

// A header number that must lie in [1, max].
Result<std::uint32_t> read_header_number(PnmStream& in, std::string_view name, std::uint32_t max) {
  std::uint32_t value = 0;
  switch (read_number(in, value)) {
    case NumberRead::End: return std::unexpected(in.end_of_data("PNM header"));
    case NumberRead::Invalid: return std::unexpected(image_failure(fmt::format("PNM header: invalid {}", name)));
    case NumberRead::Ok: break;
  }
  // Refusing zero here is what lets scale_table divide by maxval.
  if (value == 0 || value > max) {
    return std::unexpected(image_failure(fmt::format("PNM header: invalid {}", name)));
  }
  return value;
}

struct PnmHeader {
  char type = '0';  // '1'..'7'
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t depth = 1;   // samples per pixel
  std::uint32_t maxval = 1;  // 1 for bitmaps
};

bool is_plain(const PnmHeader& header) { return header.type >= '1' && header.type <= '3'; }
bool is_bitmap(const PnmHeader& header) { return header.type == '1' || header.type == '4'; }

// The depth is 1 to 4 by the time this runs, so the default case means 4. The 255 threshold must
// agree with the one in scale_table and with the sample type chosen in decode_pnm.
PixelLayout layout_for(const PnmHeader& header) {
  const bool wide = header.maxval > 255;
  switch (header.depth) {
    case 1: return wide ? PixelLayout::Gray16 : PixelLayout::Gray8;
    case 2: return wide ? PixelLayout::GrayAlpha16 : PixelLayout::GrayAlpha8;
    case 3: return wide ? PixelLayout::Rgb16 : PixelLayout::Rgb8;
    default: return wide ? PixelLayout::Rgba16 : PixelLayout::Rgba8;
  }
}

// Printable ASCII only, so hostile bytes never reach a message.
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Bytes from 0x80 up are replaced whether char is signed or not: as negative values they fail
    // the first test, as large positive ones the second.
    out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
  }
  return out;
}

// Gives the number of samples per pixel that a tuple type implies, or nothing for an unknown name.
// The comparison is exact, including case.
std::optional<std::uint32_t> depth_of_tuple_type(std::string_view type) {
  if (type == "BLACKANDWHITE" || type == "GRAYSCALE") return 1;
  if (type == "BLACKANDWHITE_ALPHA" || type == "GRAYSCALE_ALPHA") return 2;
  if (type == "RGB") return 3;
  if (type == "RGB_ALPHA") return 4;
  return std::nullopt;
}

// The PAM header after "P7": "KEYWORD value" lines up to ENDHDR.
Result<PnmHeader> read_pam_header(PnmStream& in) {
  PnmHeader header;
  header.type = '7';
  std::optional<std::uint32_t> width, height, depth, maxval;
  std::string tuple_type;
  for (;;) {
    skip_space_and_comments(in);
    std::string keyword;
    int c = in.peek();
    if (c < 0) {
      return std::unexpected(in.end_of_data("PNM header"));
    }
    while (c >= 0 && !is_space(c)) {
      // At most 17 characters are kept, one more than the limit, so a longer word can't be cut
      // down into a known keyword and the error message stays short.
      if (keyword.size() <= kMaxKeywordLength) {
        keyword.push_back(static_cast<char>(c));
      }
      in.get();
      c = in.peek();
    }
    // A keyword must be followed by whitespace, so even ENDHDR as the very last bytes of the file
    // counts as truncated.
    if (c < 0) {
      return std::unexpected(in.end_of_data("PNM header"));
    }
    if (keyword == "ENDHDR") {
      // The raster starts right after the end of this line.
      while ((c = in.get()) != '\n') {
        if (c < 0) {
          return std::unexpected(in.end_of_data("PNM header"));
        }
        if (!is_space(c)) {
          return std::unexpected(image_failure("PNM header: unexpected text after ENDHDR"));
        }
      }
      break;
    }
    if (keyword == "TUPLTYPE") {
      while (in.peek() == ' ' || in.peek() == '\t') {
        in.get();
      }
      // Repeated TUPLTYPE lines are joined with one space, so "A" and then "B" give "A B". If the
      // later line is empty, the trimming below removes that space again.
      if (!tuple_type.empty()) {
        tuple_type.push_back(' ');
      }
      while ((c = in.peek()) >= 0 && c != '\n' && c != '\r') {
        if (tuple_type.size() <= kMaxTupleTypeLength) {
          tuple_type.push_back(static_cast<char>(c));
        }
        in.get();
      }
      while (!tuple_type.empty() && is_space(tuple_type.back())) {
        tuple_type.pop_back();
      }
      continue;
    }
    // The optionals record which fields have been seen, in whatever order they come. A repeated
    // field overwrites the earlier value.
    std::optional<std::uint32_t>* field = nullptr;
    std::string_view name;
    std::uint32_t max = UINT32_MAX;
    if (keyword == "WIDTH") {
      field = &width;
      name = "width";
    } else if (keyword == "HEIGHT") {
      field = &height;
      name = "height";
    } else if (keyword == "DEPTH") {
      field = &depth;
      name = "depth";
    } else if (keyword == "MAXVAL") {
      field = &maxval;
      name = "maxval";
      max = kMaxMaxval;
    } else {
      return std::unexpected(image_failure(fmt::format("PNM header: unknown field '{}'", printable(keyword))));
    }
    auto value = read_header_number(in, name, max);
    if (!value) {
      return std::unexpected(value.error());
    }
    *field = *value;
  }

  if (!width) return std::unexpected(image_failure("PNM header: missing WIDTH"));
  if (!height) return std::unexpected(image_failure("PNM header: missing HEIGHT"));
  if (!depth) return std::unexpected(image_failure("PNM header: missing DEPTH"));
  if (!maxval) return std::unexpected(image_failure("PNM header: missing MAXVAL"));
  // Zero has already been refused by read_header_number, so this leaves the 1 to 4 that layout_for
  // can map.
  if (*depth > 4) {
    return std::unexpected(image_failure(fmt::format("PNM header: unsupported DEPTH {}", *depth)));
  }
  // Without a TUPLTYPE, DEPTH alone decides the layout. With one, the two must agree: RGB with
  // DEPTH 4 is refused.
  if (!tuple_type.empty()) {
    const auto expected_depth = depth_of_tuple_type(tuple_type);
    if (!expected_depth) {
      return std::unexpected(
          image_failure(fmt::format("PNM header: unsupported TUPLTYPE '{}'", printable(tuple_type))));
    }
    if (*expected_depth != *depth) {
      return std::unexpected(
          image_failure(fmt::format("PNM header: TUPLTYPE {} does not match DEPTH {}", tuple_type, *depth)));
    }
  }
  header.width = *width;
  header.height = *height;
  header.depth = *depth;
  header.maxval = *maxval;
  return header;
}

Result<PnmHeader> read_header(PnmStream& in) {
  const int p = in.get();
  const int type = in.get();
  // A file that is empty or holds only "P" is reported as cut short; a different first byte is a
  // bad magic number, even when nothing follows it.
  if (p < 0 || (p == 'P' && type < 0)) {
    return std::unexpected(in.end_of_data("PNM header"));
  }
  if (p != 'P' || type < '1' || type > '7') {
    return std::unexpected(image_failure("PNM header: not a PNM file (bad magic number)"));
  }
  // The byte after the magic number is peeked at so that "P65" isn't taken for P6 followed by a 5.
  // It stays in the stream for the header parser.
  const int after_magic = in.peek();
  if (after_magic >= 0 && !is_space(after_magic) && after_magic != '#') {
    return std::unexpected(image_failure("PNM header: not a PNM file (bad magic number)"));
  }
  if (type == '7') {
    return read_pam_header(in);
  }

  PnmHeader header;
  header.type = static_cast<char>(type);
  auto width = read_header_number(in, "width", UINT32_MAX);
  if (!width) return std::unexpected(width.error());
  auto height = read_header_number(in, "height", UINT32_MAX);
  if (!height) return std::unexpected(height.error());
  header.width = *width;
  header.height = *height;
  header.depth = (type == '3' || type == '6') ? 3 : 1;
  // Bitmaps carry no maxval in the file; they keep the default of 1, which gives them an 8-bit
  // layout.
  if (!is_bitmap(header)) {
    auto maxval = read_header_number(in, "maxval", kMaxMaxval);
    if (!maxval) return std::unexpected(maxval.error());
    header.maxval = *maxval;
  }
  if (!is_plain(header)) {
    // Exactly one whitespace byte separates the header from raw samples.
    const int c = in.get();
    // Consuming more than one byte would eat samples that happen to look like whitespace. A '#'
    // ends a number but is refused here. The end of the file is let through, and the raster read
    // then reports the missing data.
    if (c >= 0 && !is_space(c)) {
      return std::unexpected(image_failure("PNM header: missing whitespace before the pixel data"));
    }
  }
  return header;
}

// Maps every sample value 0..maxval to the layout's full range.
std::vector<std::uint16_t> scale_table(std::uint32_t maxval) {
  const std::uint64_t full = maxval > 255 ? 65535 : 255;
  std::vector<std::uint16_t> table(std::size_t{maxval} + 1);
  for (std::uint64_t s = 0; s <= maxval; ++s) {
    // Adding maxval / 2 before the division rounds to nearest. With maxval 100, sample 50 gives
    // (50 * 255 + 50) / 100 = 128, where the exact value is 127.5. Zero stays 0 and maxval maps
    // exactly to full.
    table[s] = static_cast<std::uint16_t>((s * full + maxval / 2) / maxval);
  }
  return table;
}

Failure above_maxval() { return image_failure("PNM: sample value above maxval"); }

// Reads one character per pixel instead of using read_number, because the digits may stand without
// spaces: "0110" is four pixels.
Result<void> read_plain_bitmap(PnmStream& in, RasterImage& image) {
  for (std::uint8_t& sample : image.samples<std::uint8_t>()) {
    skip_space_and_comments(in);
    const int c = in.get();
    if (c == '0') {
      sample = 255;
    } else if (c == '1') {
      sample = 0;
    } else if (c < 0) {
      return std::unexpected(in.end_of_data("PNM"));
    } else {
      return std::unexpected(image_failure("PNM: invalid bit value (expected 0 or 1)"));
    }
  }
  return {};
}

Result<void> read_raw_bitmap(PnmStream& in, RasterImage& image) {
  // Each row starts on a new byte, so its size is rounded up: 10 pixels take 2 bytes, and the last
  // 6 bits are ignored. Widening to size_t first keeps the + 7 from wrapping for widths near the
  // 32-bit limit.
  std::vector<std::uint8_t> packed((std::size_t{image.width()} + 7) / 8);
  for (std::uint32_t y = 0; y < image.height(); ++y) {
    if (!in.read_exact(packed)) {
      return std::unexpected(in.end_of_data("PNM"));
    }
    std::uint8_t* row = image.row(y);
    for (std::uint32_t x = 0; x < image.width(); ++x) {
      // The leftmost pixel is the highest bit. Pixel 10 is in packed[1], shifted right by 7 - 2 =
      // 5.
      const bool black = (packed[x / 8] >> (7 - x % 8)) & 1;
      row[x] = black ? 0 : 255;
    }
  }
  return {};
}

template <class Sample>
Result<void> read_plain_samples(PnmStream& in, RasterImage& image, std::uint32_t maxval) {
  const auto table = scale_table(maxval);
  for (Sample& sample : image.samples<Sample>()) {
    std::uint32_t value = 0;
    switch (read_number(in, value)) {
      case NumberRead::End: return std::unexpected(in.end_of_data("PNM"));
      case NumberRead::Invalid: return std::unexpected(image_failure("PNM: invalid sample value"));
      case NumberRead::Ok: break;
    }
    // The table has maxval + 1 entries, so this check must come before the lookup.
    if (value > maxval) {
      return std::unexpected(above_maxval());
    }
    sample = static_cast<Sample>(table[value]);
  }
  return {};
}

// Raw samples have exactly the layout's size in the file, so they are read
// straight into the image and then fixed up in place.
template <class Sample>
Result<void> read_raw_samples(PnmStream& in, RasterImage& image, std::uint32_t maxval) {
  if (!in.read_exact(image.bytes())) {
    return std::unexpected(in.end_of_data("PNM"));
  }
  // The file stores 16-bit samples with the high byte first, so they need native order before they
  // can be compared with maxval or used as an index.
  if constexpr (sizeof(Sample) == 2) {
    big_endian_to_native_u16(image.bytes());
  }
  constexpr std::uint32_t full = sizeof(Sample) == 2 ? 65535 : 255;
  // At full range no sample can exceed maxval and scaling would change nothing, so the table and
  // the second pass are skipped.
  if (maxval == full) {
    return {};
  }
  const auto table = scale_table(maxval);
  for (Sample& sample : image.samples<Sample>()) {
    // Samples are replaced in place, so a failure here leaves the image partly scaled; decode_pnm
    // then returns the error instead of the image.
    if (sample > maxval) {
      return std::unexpected(above_maxval());
    }
    sample = static_cast<Sample>(table[sample]);
  }
  return {};
}

}  // namespace

Result<RasterImage> decode_pnm(SourceFile& file) {
  PnmStream in(file);
  auto header = read_header(in);
  if (!header) {
    return std::unexpected(header.error());
  }
  // The header's width and height can be anything up to 32 bits, so the allocation gets the file's
  // limits and has to succeed before any sample is read.
  auto image = allocate_source_image(file.limits(), header->width, header->height, layout_for(*header));
  if (!image) {
    return image;
  }
  // Must match the test in layout_for, since the Sample type chosen from it has to be the image's
  // own sample size.
  const bool wide = header->maxval > 255;
  Result<void> decoded;
  switch (header->type) {
    case '1': decoded = read_plain_bitmap(in, *image); break;
    case '4': decoded = read_raw_bitmap(in, *image); break;
    case '2':
    case '3':
      decoded = wide ? read_plain_samples<std::uint16_t>(in, *image, header->maxval)
                     : read_plain_samples<std::uint8_t>(in, *image, header->maxval);
      break;
    // Covers P5, P6 and P7, which differ only in their headers: the samples are stored raw in the
    // same way, and the depth is already part of the image's layout.
    default:
      decoded = wide ? read_raw_samples<std::uint16_t>(in, *image, header->maxval)
                     : read_raw_samples<std::uint8_t>(in, *image, header->maxval);
      break;
  }
  if (!decoded) {
    return std::unexpected(decoded.error());
  }
  return image;
}

}  // namespace orlavo::bleed
