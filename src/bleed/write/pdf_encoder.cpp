// A one-page PDF for the print shop: the page is the whole output at its
// resolution, its TrimBox the finished size inside the bleed, and the image
// drawn over the whole page once, at its own pixels.
//
// The pixels go through the PNG writer's filtering and deflate: its image data
// is one zlib stream of rows that each start with their filter byte, split over
// IDAT chunks. Joined again, that stream is exactly what a PDF reader decodes
// as FlateDecode with a PNG predictor. The PNG writer appends it straight into
// the file being assembled, so the page costs little more than the PNG.
//
// The document is written here rather than by a PDF library: it is eight
// small objects around that one stream, and the libraries at hand copy every
// stream into buffers of their own before writing it, which cost more than
// compressing the pixels.

#include <fmt/core.h>

#include <libdeflate.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <system_error>
#include <optional>
#include <cstring>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bleed/write/encoders.hpp"
#include "bleed/write/png_encoder.hpp"

#ifndef ORLAVO_VERSION
#error "ORLAVO_VERSION must name the build's version"
#endif

namespace orlavo::bleed {

namespace {

constexpr std::size_t kChunkOverhead = 12;  // PNG chunk length, type, CRC

// The objects, by number; those after kInfo (the picture's profile, a
// PDF/X's output profile and metadata) are numbered on from there, each only
// when it is written.
enum Object : std::size_t {
  kCatalog = 1,
  kPages,
  kPage,
  kContents,
  kImage,
  kImageLength,
  kInfo,
  kFirstOptional,
  kMostObjects = kFirstOptional + 3
};

// PDF/X: the slug's crop marks run from the bleed's edge outward and stop
// this many points short of the page's edge; their line width in points.
constexpr std::uint64_t kSlugMarkGap = 2;
constexpr std::string_view kSlugMarkWidth = "0.25";


// Lengths in millionths of a point. Boxes start at `from` pixels, the length
// rounded down (exact where the length is a whole number of millionths), and
// end at `below` pixels, the largest number of millionths short of it: a page
// rendered at its resolution is then never a dot larger than its pixels, for
// renderers round the page up to whole dots and read decimals with rounding
// errors of their own. The few millionths are far below any tolerance of a
// print's measurements.
std::uint64_t from(std::uint64_t pixels, std::uint32_t dpi) {
  return pixels * 72'000'000u / dpi;  // pixels < 2^32: no overflow
}
std::uint64_t below(std::uint64_t pixels, std::uint32_t dpi) {
  return pixels == 0 ? 0 : (pixels * 72'000'000u - 1) / dpi;
}

// Millionths of a point as a PDF number: "468", "449.783132".
std::string points(std::uint64_t millionths) {
  std::string text = std::to_string(millionths / 1'000'000u);
  if (const std::uint64_t fraction = millionths % 1'000'000u; fraction != 0) {
    std::string digits = fmt::format("{:06}", fraction);
    digits.erase(digits.find_last_not_of('0') + 1);
    text += "." + digits;
  }
  return text;
}

// Whether an ICC profile describes colours of the image's kind: its header
// names the data colour space at bytes 16 to 19.
bool profile_fits(std::span<const std::uint8_t> profile, bool gray) {
  return profile.size() >= 128 && std::memcmp(profile.data() + 16, gray ? "GRAY" : "RGB ", 4) == 0;
}

// Calls `put(code)` for each code point of UTF-8 text; bytes that are not
// UTF-8 (a file name may hold any) come as U+FFFD.
template <class Put>
void for_each_code_point(std::string_view utf8, Put&& put) {
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                                 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    std::uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
    bool valid = length != 0 && i + length <= utf8.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(utf8[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3Fu);
    }
    constexpr std::array<std::uint32_t, 5> kSmallest{0, 0, 0x80, 0x800, 0x10000};
    valid = valid && code >= kSmallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    if (!valid) {
      put(0xFFFD);
      ++i;
      continue;
    }
    put(code);
    i += length;
  }
}

// UTF-8 text as a PDF text string: UTF-16BE with its byte order mark, in hex.
std::string text_string(std::string_view utf8) {
  std::string hex = "<FEFF";
  const auto put_unit = [&hex](std::uint32_t unit) { hex += fmt::format("{:04X}", unit); };
  for_each_code_point(utf8, [&](std::uint32_t code) {
    if (code >= 0x10000) {
      put_unit(0xD800 + ((code - 0x10000) >> 10));
      put_unit(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      put_unit(code);
    }
  });
  return hex + ">";
}

// UTF-8 text as XML character data: valid UTF-8, markup characters escaped,
// control characters XML cannot hold dropped.
std::string xml_text(std::string_view utf8) {
  std::string text;
  for_each_code_point(utf8, [&](std::uint32_t code) {
    if (code == '&') {
      text += "&amp;";
    } else if (code == '<') {
      text += "&lt;";
    } else if (code == '>') {
      text += "&gt;";
    } else if (code < 0x20 && code != '\t' && code != '\n' && code != '\r') {
      return;
    } else if (code < 0x80) {
      text += static_cast<char>(code);
    } else if (code < 0x800) {
      text += static_cast<char>(0xC0 | (code >> 6));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text += static_cast<char>(0xE0 | (code >> 12));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (code >> 18));
      text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  });
  return text;
}

// ASCII text as a PDF literal string; other bytes become '?'.
std::string literal_string(std::string_view ascii) {
  std::string text = "(";
  for (const char c : ascii) {
    if (c == '(' || c == ')' || c == '\\') {
      text += '\\';
    }
    text += c >= ' ' && c <= '~' ? c : '?';
  }
  return text + ")";
}

// Sixteen hex bytes as a UUID: 8-4-4-4-12 digits.
std::string uuid_of(const std::string& hex) {
  return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4),
                     hex.substr(20, 12));
}

// The moment SOURCE_DATE_EPOCH names (seconds since 1970, in UT), for files
// that are the same bytes wherever they are made; nothing when it is not set
// or not a whole number.
std::optional<std::time_t> source_date_epoch() {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0') {
    return std::nullopt;
  }
  long long seconds = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, seconds);
  if (error != std::errc{} || stop != end || seconds < 0) {
    return std::nullopt;
  }
  return static_cast<std::time_t>(seconds);
}

// The moment a document is dated: the present, or SOURCE_DATE_EPOCH's when it
// is set (then told in UT).
struct DocumentDate {
  std::time_t moment = 0;
  bool universal = false;
};
DocumentDate document_date() {
  const auto fixed = source_date_epoch();
  return {fixed.value_or(std::time(nullptr)), fixed.has_value()};
}

// A moment as a PDF date (D:YYYYMMDDHHmmSS and the offset from UT) or an XMP
// one (YYYY-MM-DDTHH:mm:SS and the offset).
std::string pdf_date(const DocumentDate& date, bool xmp = false) {
  const std::time_t now = date.moment;
  std::tm local{};
  if (date.universal) {
    gmtime_r(&now, &local);
  } else {
    localtime_r(&now, &local);
  }
  const long offset_minutes = local.tm_gmtoff / 60;
  const long offset = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  if (xmp) {
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset_minutes < 0 ? '-' : '+',
                       offset / 60, offset % 60);
  }
  return fmt::format("D:{:04}{:02}{:02}{:02}{:02}{:02}{}{:02}'{:02}'", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset_minutes < 0 ? '-' : '+',
                     offset / 60, offset % 60);
}

// The XMP packet of a PDF/X-4: a document's first rendition, so its instance
// is named as the document is.
std::string pdfx4_metadata(std::string_view title, const DocumentDate& now, const std::string& document_id) {
  const std::string date = pdf_date(now, true);
  return fmt::format(
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "<rdf:Description rdf:about=\"\"\n"
      " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
      " xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
      " xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\"\n"
      " xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\"\n"
      " xmlns:pdfxid=\"http://www.npes.org/pdfx/ns/id/\">\n"
      "<dc:format>application/pdf</dc:format>\n"
      "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">{}</rdf:li></rdf:Alt></dc:title>\n"
      "<xmp:CreateDate>{}</xmp:CreateDate>\n<xmp:ModifyDate>{}</xmp:ModifyDate>\n"
      "<xmp:MetadataDate>{}</xmp:MetadataDate>\n<xmp:CreatorTool>Orlavo " ORLAVO_VERSION "</xmp:CreatorTool>\n"
      "<pdf:Producer>Orlavo " ORLAVO_VERSION "</pdf:Producer>\n<pdf:Trapped>False</pdf:Trapped>\n"
      "<xmpMM:DocumentID>uuid:{}</xmpMM:DocumentID>\n<xmpMM:InstanceID>uuid:{}</xmpMM:InstanceID>\n"
      "<xmpMM:VersionID>1</xmpMM:VersionID>\n<xmpMM:RenditionClass>default</xmpMM:RenditionClass>\n"
      "<pdfxid:GTS_PDFXVersion>PDF/X-4</pdfxid:GTS_PDFXVersion>\n"
      "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>",
      xml_text(title), date, date, date, uuid_of(document_id), uuid_of(document_id));
}

// The file's first lines for its conformance: the version (PDF/X-1a:2001 is
// PDF 1.3, PDF/X-4 at most 1.6), then a comment of bytes above 127 that tells
// transfer programs the file is binary.
std::string_view pdf_header(PdfX pdfx) {
  return pdfx == PdfX::x1a ? "%PDF-1.3\n%\xE2\xE3\xCF\xD3\n"
         : pdfx == PdfX::x4 ? "%PDF-1.6\n%\xE2\xE3\xCF\xD3\n"
                            : "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
}

// A PDF/X's Catalog entry naming the condition it is made for, its profile
// in object `profile_object` (with its leading space).
std::string output_intents(const PrintCondition& condition, std::size_t profile_object) {
  std::string entry = fmt::format("\n/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFX /OutputConditionIdentifier {}",
                                  literal_string(condition.identifier));
  if (!condition.registry.empty()) {
    entry += fmt::format(" /RegistryName {}", literal_string(condition.registry));
  }
  if (!condition.description.empty()) {
    entry += fmt::format(" /OutputCondition {0} /Info {0}", text_string(condition.description));
  }
  return entry + fmt::format(" /DestOutputProfile {} 0 R >>]", profile_object);
}

// The document information: the producer, the title when there is one (a
// PDF/X always has one), the dates, and a PDF/X's Trapped and version keys.
std::string document_information(PdfX pdfx, std::string_view title, const DocumentDate& now) {
  std::string info = fmt::format("<< /Producer {}", text_string("Orlavo " ORLAVO_VERSION));
  if (!title.empty()) {
    info += fmt::format(" /Title {}", text_string(title));
  }
  info += fmt::format(" /CreationDate ({})", pdf_date(now));
  if (pdfx != PdfX::none) {
    info += fmt::format(" /ModDate ({}) /Trapped /False", pdf_date(now));
    info += pdfx == PdfX::x1a ? " /GTS_PDFXVersion (PDF/X-1:2001) /GTS_PDFXConformance (PDF/X-1a:2001)"
                              : " /GTS_PDFXVersion (PDF/X-4)";
  }
  return info + " >>";
}

// The bytes passed on to a sink, appended only, with their CRC-32 and Adler-32.
class SummingSink final : public ByteSink {
 public:
  explicit SummingSink(ByteSink& out) : out_(out) {}
  bool can_write_at() const override { return false; }
  std::uint32_t crc() const { return crc_; }
  std::uint32_t adler() const { return adler_; }

 protected:
  Result<void> put_bytes(std::uint64_t, std::span<const std::uint8_t> bytes) override {
    crc_ = libdeflate_crc32(crc_, bytes.data(), bytes.size());
    adler_ = libdeflate_adler32(adler_, bytes.data(), bytes.size());
    return out_.write(bytes);
  }

 private:
  ByteSink& out_;
  std::uint32_t crc_ = 0;
  std::uint32_t adler_ = 1;
};

// A document's identifier from its content so far (every byte before it):
// the same document gives the same bytes on every machine. In upper case for
// the trailer's /ID, in lower case for a PDF/X-4's XMP identifiers.
std::string content_id(const SummingSink& sink, bool upper) {
  return upper ? fmt::format("{:08X}{:08X}{:016X}", sink.crc(), sink.adler(), sink.position())
               : fmt::format("{:08x}{:08x}{:016x}", sink.crc(), sink.adler(), sink.position());
}

// Objects written one after another into the output, each one's offset kept
// for the cross-reference table.

class DocumentWriter {
 public:
  explicit DocumentWriter(SummingSink& out) : out_(out) {}

  // The first failure of the sink, if any.
  const std::optional<Failure>& failure() const { return failure_; }
  ByteSink& out() { return out_; }

  void bytes(std::span<const std::uint8_t> data) {
    if (failure_) {
      return;
    }

    if (auto written = out_.write(data); !written) {
      failure_ = written.error();
    }
  }
  void text(std::string_view text) {
    bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  void begin(std::size_t number) {
    offsets_[number] = out_.position();
    text(fmt::format("{} 0 obj\n", static_cast<std::size_t>(number)));
  }
  // A whole object that is not a stream.
  void object(std::size_t number, std::string_view body) {
    begin(number);
    text(body);
    text("\nendobj\n");
  }
  // A whole stream object holding `data` as it is.
  void stream(std::size_t number, std::string_view dictionary_entries, std::span<const std::uint8_t> data) {
    begin(number);
    text(fmt::format("<< {}{}/Length {} >>\nstream\n", dictionary_entries, dictionary_entries.empty() ? "" : " ",
                     data.size()));
    bytes(data);
    text("\nendstream\nendobj\n");
  }
  // The cross-reference table of objects 1 to `size` - 1 and the trailer.
  void finish(std::size_t size) {
    const std::uint64_t table = out_.position();
    text(fmt::format("xref\n0 {}\n0000000000 65535 f\r\n", size));
    for (std::size_t number = 1; number < size; ++number) {
      text(fmt::format("{:010} 00000 n\r\n", offsets_[number]));
    }
    const std::string id = content_id(out_, true);
    text(fmt::format("trailer\n<< /Size {} /Root {} 0 R /Info {} 0 R /ID [<{}> <{}>] >>\nstartxref\n{}\n%%EOF\n",
                     size, static_cast<std::size_t>(kCatalog), static_cast<std::size_t>(kInfo), id, id, table));
  }

 private:
  SummingSink& out_;
  std::array<std::uint64_t, kMostObjects + 1> offsets_{};
  std::optional<Failure> failure_;
};


}  // namespace

Result<void> write_pdf(const ImageRows& image, const EncodeOptions& options, ByteSink& file) {
  ReadingRows reading(image);
  if (options.dpi == 0) {
    return std::unexpected(
        image_failure("A PDF page needs the print's resolution (dpi) for its size; this image has none"));
  }
  const std::uint32_t width = image.width();
  const std::uint32_t height = image.height();
  const std::uint32_t bleed_right = options.right();
  const std::uint32_t bleed_bottom = options.bottom();
  if (std::uint64_t{options.bleed_x} + bleed_right > width || std::uint64_t{options.bleed_y} + bleed_bottom > height) {
    return std::unexpected(image_failure(fmt::format("A bleed of {}x{} pixels does not fit a {}x{} image",
                                                     options.bleed_x, options.bleed_y, width, height)));
  }
  const std::uint64_t page_width = below(width, options.dpi);
  const std::uint64_t page_height = below(height, options.dpi);
  if (page_width < 3 || page_height < 3) {
    return std::unexpected(image_failure(
        fmt::format("A {}x{} image at {} dpi would make a page too small to draw", width, height, options.dpi)));
  }
  const bool gray = !options.cmyk && image.layout() == PixelLayout::Gray8;
  const int colours = options.cmyk ? 4 : gray ? 1 : 3;
  const bool pdfx = options.pdfx != PdfX::none;
  // A profile of the other kind would make the colour space wrong: the device's own instead.
  const bool has_profile = !options.cmyk && profile_fits(options.icc_profile, gray);
  if (options.pdfx == PdfX::x1a && !options.cmyk) {
    return std::unexpected(image_failure("A PDF/X-1a page holds CMYK only"));
  }
  if (options.pdfx == PdfX::x4 && !options.cmyk && !has_profile) {
    return std::unexpected(image_failure("A PDF/X-4 page needs the picture's ICC profile"));
  }
  if (pdfx && options.condition.profile.size() < 128) {
    return std::unexpected(image_failure("A PDF/X page needs its output condition's profile"));
  }
  if (options.cmyk && image.layout() != PixelLayout::Rgba8) {
    return std::unexpected(image_failure("CMYK rows must be four 8-bit samples a pixel"));
  }
  // PDF/X: crop marks outside the bleed, in a slug the page grows by.
  const std::uint64_t slug = pdfx ? std::uint64_t{options.slug_points} * 1'000'000u : 0;

  const std::string whole_page = fmt::format("[0 0 {} {}]", points(page_width + 2 * slug),
                                             points(page_height + 2 * slug));
  const std::string bleed_box = fmt::format("[{} {} {} {}]", points(slug), points(slug), points(slug + page_width),
                                            points(slug + page_height));
  // PDF's y axis runs up: the trim's lower edge is the bottom bleed.
  const std::uint64_t trim_left = slug + from(options.bleed_x, options.dpi);
  const std::uint64_t trim_bottom = slug + from(bleed_bottom, options.dpi);
  const std::uint64_t trim_right = slug + below(width - bleed_right, options.dpi);
  const std::uint64_t trim_top = slug + below(height - options.bleed_y, options.dpi);
  const std::string trim =
      fmt::format("[{} {} {} {}]", points(trim_left), points(trim_bottom), points(trim_right), points(trim_top));
  // The image covers the page but for a millionth of a point along its right,
  // top and bottom edges: renderers count every dot an image's far edge
  // touches (poppler does), and would stretch an image whose edge lies on a
  // whole dot, or a rounding error beyond one, by a dot.
  std::string drawing = fmt::format("q {} 0 0 {} {} {} cm /Im0 Do Q", points(page_width - 1), points(page_height - 2),
                                    points(slug), points(slug + 1));
  if (slug != 0) {
    // In registration colour (all four inks), from the bleed's edge outward
    // along each trim line, stopping short of the page's edge.
    const std::uint64_t length = slug - kSlugMarkGap * 1'000'000u;
    const std::uint64_t top = slug + page_height;
    const std::uint64_t right = slug + page_width;
    drawing += fmt::format("\nq {} w 1 1 1 1 K", kSlugMarkWidth);
    for (const std::uint64_t x : {trim_left, trim_right}) {
      drawing += fmt::format(" {0} {1} m {0} {2} l S {0} {3} m {0} {4} l S", points(x), points(slug - length),
                             points(slug), points(top), points(top + length));
    }
    for (const std::uint64_t y : {trim_bottom, trim_top}) {
      drawing += fmt::format(" {1} {0} m {2} {0} l S {3} {0} m {4} {0} l S", points(y), points(slug - length),
                             points(slug), points(right), points(right + length));
    }
    drawing += " Q";
  }

  // The optional objects' numbers, in the order they are written.
  std::size_t next = kFirstOptional;
  const std::size_t profile_object = has_profile ? next++ : 0;
  const std::size_t output_profile_object = pdfx ? next++ : 0;
  const std::size_t metadata_object = options.pdfx == PdfX::x4 ? next++ : 0;
  const DocumentDate now = document_date();
  const std::string title = options.title.empty() ? std::string("Print") : std::string(options.title);

  SummingSink sink(file);
  DocumentWriter pdf(sink);
  pdf.text(pdf_header(options.pdfx));
  std::string catalog = fmt::format("<< /Type /Catalog /Pages {} 0 R", static_cast<std::size_t>(kPages));
  if (pdfx) {
    catalog += output_intents(options.condition, output_profile_object);
  }
  if (metadata_object != 0) {
    catalog += fmt::format(" /Metadata {} 0 R", metadata_object);
  }
  pdf.object(kCatalog, catalog + " >>");
  pdf.object(kPages, fmt::format("<< /Type /Pages /Kids [{} 0 R] /Count 1 >>", static_cast<std::size_t>(kPage)));
  pdf.object(kPage, fmt::format("<< /Type /Page /Parent {} 0 R /MediaBox {} /BleedBox {} /TrimBox {}\n"
                                "/Resources << /XObject << /Im0 {} 0 R >> >> /Contents {} 0 R >>",
                                static_cast<std::size_t>(kPages), whole_page, slug != 0 ? bleed_box : whole_page,
                                trim, static_cast<std::size_t>(kImage), static_cast<std::size_t>(kContents)));
  pdf.stream(kContents, "", {reinterpret_cast<const std::uint8_t*>(drawing.data()), drawing.size()});

  const std::string colour_space = has_profile    ? fmt::format("[/ICCBased {} 0 R]", profile_object)
                                   : options.cmyk ? "/DeviceCMYK"
                                   : gray         ? "/DeviceGray"
                                                  : "/DeviceRGB";
  pdf.begin(kImage);
  pdf.text(fmt::format("<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace {} /BitsPerComponent 8\n"
                       "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors {} /BitsPerComponent 8 /Columns {} "
                       ">>\n/Length {} 0 R >>\nstream\n",
                       width, height, colour_space, colours, width, static_cast<std::size_t>(kImageLength)));
  if (pdf.failure()) {
    return std::unexpected(*pdf.failure());
  }
  // The zlib stream of the PNG writer's IDAT chunks, without the chunks.
  const std::uint64_t image_data_start = sink.position();
  if (auto appended = write_png_image_data(image, sink, true, options.threads); !appended) {
    return appended;
  }
  const std::uint64_t image_data_size = sink.position() - image_data_start;
  pdf.text("\nendstream\nendobj\n");
  pdf.object(kImageLength, std::to_string(image_data_size));

  pdf.object(kInfo, document_information(options.pdfx, pdfx ? std::string_view(title) : options.title, now));
  if (has_profile) {
    pdf.stream(profile_object, fmt::format("/N {}", colours), options.icc_profile);
  }
  if (pdfx) {
    pdf.stream(output_profile_object, "/N 4", options.condition.profile);
  }
  if (metadata_object != 0) {
    // The metadata comes last: its identifiers are made from the content
    // before it, as the file's /ID is, so the same document is the same bytes.
    const std::string xmp = pdfx4_metadata(title, now, content_id(sink, false));
    pdf.stream(metadata_object, "/Type /Metadata /Subtype /XML",
               {reinterpret_cast<const std::uint8_t*>(xmp.data()), xmp.size()});
  }
  pdf.finish(next);
  if (pdf.failure()) {
    return std::unexpected(*pdf.failure());
  }
  reading.done();
  return {};
}

Result<ByteBuffer> encode_pdf(const RasterImage& image, const EncodeOptions& options) {
  ByteBuffer out;
  BufferSink sink(out);
  if (auto written = write_pdf(ImageRows(image), options, sink); !written) {
    return std::unexpected(written.error());
  }
  return out;
}

namespace {

// Millionths of a point, signed, as a PDF number.
std::string signed_points(std::int64_t millionths) {
  return millionths < 0 ? fmt::format("-{}", points(static_cast<std::uint64_t>(-millionths)))
                        : points(static_cast<std::uint64_t>(millionths));
}

// Objects numbered as they are written, for a document of many pages.
class GrowingDocument {
 public:
  explicit GrowingDocument(SummingSink& out) : out_(out) {}
  const std::optional<Failure>& failure() const { return failure_; }

  std::size_t reserve() {
    offsets_.push_back(0);
    return offsets_.size();
  }
  void text(std::string_view text) {
    bytes({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  }
  void bytes(std::span<const std::uint8_t> data) {
    if (!failure_) {
      if (auto written = out_.write(data); !written) {
        failure_ = written.error();
      }
    }
  }
  void begin(std::size_t number) {
    offsets_[number - 1] = out_.position();
    text(fmt::format("{} 0 obj\n", number));
  }
  void object(std::size_t number, std::string_view body) {
    begin(number);
    text(body);
    text("\nendobj\n");
  }
  void stream(std::size_t number, std::string_view dictionary_entries, std::span<const std::uint8_t> data) {
    begin(number);
    text(fmt::format("<< {} /Length {} >>\nstream\n", dictionary_entries, data.size()));
    bytes(data);
    text("\nendstream\nendobj\n");
  }
  void finish(std::size_t catalog, std::size_t info) {
    const std::uint64_t table = out_.position();
    text(fmt::format("xref\n0 {}\n0000000000 65535 f\r\n", offsets_.size() + 1));
    for (const std::uint64_t offset : offsets_) {
      text(fmt::format("{:010} 00000 n\r\n", offset));
    }
    const std::string id = content_id(out_, true);
    text(fmt::format("trailer\n<< /Size {} /Root {} 0 R /Info {} 0 R /ID [<{}> <{}>] >>\nstartxref\n{}\n%%EOF\n",
                     offsets_.size() + 1, catalog, info, id, id, table));
  }

 private:
  SummingSink& out_;
  std::vector<std::uint64_t> offsets_;
  std::optional<Failure> failure_;
};

// What a sheet PDF cannot be written as, or nothing.
std::optional<std::string_view> sheets_refusal(const PdfSheets& sheets) {
  if (sheets.dpi == 0 || sheets.width == 0 || sheets.height == 0 || sheets.pages.empty()) {
    return "A sheet PDF needs its size, its resolution and a page";
  }
  if (!sheets.icc_profiles.empty() && sheets.icc_profiles.size() != sheets.images.size()) {
    return "A sheet PDF needs one profile an image, or none";
  }
  for (std::size_t i = 0; i < sheets.images.size(); ++i) {
    const RasterImage* image = sheets.images[i];
    if (image == nullptr || image->empty()) {
      return "A sheet's prints must be 8-bit gray or RGB images";
    }
    if (sheets.cmyk != (image->layout() == PixelLayout::Rgba8)) {
      return sheets.cmyk ? std::string_view("A CMYK sheet's prints must be four 8-bit samples a pixel")
                         : std::string_view("A sheet's prints must be 8-bit gray or RGB images");
    }
    if (!sheets.cmyk && image->layout() != PixelLayout::Gray8 && image->layout() != PixelLayout::Rgb8) {
      return "A sheet's prints must be 8-bit gray or RGB images";
    }
    if (sheets.pdfx == PdfX::x4 && !sheets.cmyk &&
        (sheets.icc_profiles.empty() || !profile_fits(sheets.icc_profiles[i], image->layout() == PixelLayout::Gray8))) {
      return "A PDF/X-4 sheet needs each print's ICC profile";
    }
  }
  if (sheets.pdfx == PdfX::x1a && !sheets.cmyk) {
    return "A PDF/X-1a sheet holds CMYK only";
  }
  if (sheets.pdfx != PdfX::none && sheets.condition.profile.size() < 128) {
    return "A PDF/X page needs its output condition's profile";
  }
  return std::nullopt;
}

}  // namespace

Result<void> write_pdf_sheets(const PdfSheets& sheets, ByteSink& file) {
  if (const auto refused = sheets_refusal(sheets)) {
    return std::unexpected(image_failure(std::string(*refused)));
  }
  const std::uint32_t dpi = sheets.dpi;
  const bool pdfx = sheets.pdfx != PdfX::none;
  // Pixels (signed, y down) to millionths of a point.
  const auto at = [dpi](std::int64_t pixels) {
    return pixels < 0 ? -static_cast<std::int64_t>(from(static_cast<std::uint64_t>(-pixels), dpi))
                      : static_cast<std::int64_t>(from(static_cast<std::uint64_t>(pixels), dpi));
  };
  // y runs up from the page's foot; rows are counted down from its top edge,
  // the MediaBox's (a millionth short of the whole sheet, as below()).
  const auto page_top = static_cast<std::int64_t>(below(sheets.height, dpi));
  // A rectangle's edges in millionths of a point, its right, top and bottom
  // edges a millionth inside: renderers count every dot an edge touches, and
  // would widen a shape whose edge lies on a whole dot, or a rounding error
  // beyond it, by a dot.
  struct Edges {
    std::int64_t left, bottom, right, top;
  };
  const auto edges = [&](const PdfRect& r) {
    return Edges{at(r.x), page_top - at(r.y + r.height) + 1, at(r.x + r.width) - 1, page_top - at(r.y) - 1};
  };
  const auto rect = [&](const PdfRect& r) {
    const Edges e = edges(r);
    return fmt::format("{} {} {} {} re", signed_points(e.left), signed_points(e.bottom),
                       signed_points(e.right - e.left), signed_points(e.top - e.bottom));
  };

  SummingSink sink(file);
  GrowingDocument pdf(sink);
  pdf.text(pdf_header(sheets.pdfx));
  const std::size_t catalog = pdf.reserve();
  const std::size_t pages = pdf.reserve();
  const std::size_t info = pdf.reserve();
  std::vector<std::size_t> image_objects;
  std::vector<std::size_t> profile_objects;  // 0: none
  for (std::size_t i = 0; i < sheets.images.size(); ++i) {
    image_objects.push_back(pdf.reserve());
    pdf.reserve();  // its length
    // CMYK prints are the output condition's, which the OutputIntent names: DeviceCMYK.
    const bool gray = sheets.images[i]->layout() == PixelLayout::Gray8;
    const bool fits = !sheets.cmyk && !sheets.icc_profiles.empty() && profile_fits(sheets.icc_profiles[i], gray);
    profile_objects.push_back(fits ? pdf.reserve() : 0);
  }
  const std::size_t output_profile = pdfx ? pdf.reserve() : 0;
  std::string resources = "<< /XObject << ";
  for (std::size_t i = 0; i < image_objects.size(); ++i) {
    resources += fmt::format("/Im{} {} 0 R ", i, image_objects[i]);
  }
  resources += ">> >>";
  const std::string whole_page = fmt::format("[0 0 {} {}]", points(below(sheets.width, dpi)),
                                             points(below(sheets.height, dpi)));
  // The sheet is the finished page: a PDF/X names its bleed as the sheet too,
  // so the trim lies within the bleed within the media.
  const std::string boxes = pdfx ? fmt::format("/MediaBox {0} /BleedBox {0} /TrimBox {0}", whole_page)
                                 : fmt::format("/MediaBox {0} /TrimBox {0}", whole_page);

  std::vector<std::size_t> page_objects;
  for (const PdfSheetPage& page : sheets.pages) {
    std::string drawing;
    for (const PdfDrawing& d : page.drawings) {
      if (d.image >= sheets.images.size()) {
        return std::unexpected(image_failure("A sheet places an image it does not hold"));
      }
      if (d.clip.width == 0 || d.clip.height == 0) {
        continue;
      }
      const Edges e = edges(d.place);
      const std::string w = signed_points(e.right - e.left);
      const std::string h = signed_points(e.top - e.bottom);
      const std::string left = signed_points(e.left);
      const std::string right = signed_points(e.right);
      const std::string bottom = signed_points(e.bottom);
      const std::string top = signed_points(e.top);
      // The image's unit square: its lower-left corner first, then where its
      // lower edge and its left edge run once turned.
      std::string matrix;
      switch (d.quarter_turns % 4) {
        case 1: matrix = fmt::format("0 -{} {} 0 {} {}", h, w, left, top); break;
        case 2: matrix = fmt::format("-{} 0 0 -{} {} {}", w, h, right, top); break;
        case 3: matrix = fmt::format("0 {} -{} 0 {} {}", h, w, right, bottom); break;
        default: matrix = fmt::format("{} 0 0 {} {} {}", w, h, left, bottom); break;
      }
      drawing += fmt::format("q {} W n {} cm /Im{} Do Q\n", rect(d.clip), matrix, d.image);
    }
    if (!page.registration.empty()) {
      drawing += "q 1 1 1 1 k\n";
      for (const PdfRect& r : page.registration) {
        drawing += rect(r) + " f\n";
      }
      drawing += "Q\n";
    }
    if (!page.black.empty()) {
      drawing += "q 0 0 0 1 k\n";
      for (const PdfRect& r : page.black) {
        drawing += rect(r) + " f\n";
      }
      drawing += "Q\n";
    }
    const std::size_t page_object = pdf.reserve();
    const std::size_t contents = pdf.reserve();
    page_objects.push_back(page_object);
    pdf.object(page_object, fmt::format("<< /Type /Page /Parent {} 0 R {}\n/Resources {} /Contents {} 0 R >>", pages,
                                        boxes, resources, contents));
    pdf.stream(contents, "", {reinterpret_cast<const std::uint8_t*>(drawing.data()), drawing.size()});
  }
  // A PDF/X-4's metadata comes last: its identifiers are made from the
  // content before it, as the file's /ID is.
  const std::size_t metadata = sheets.pdfx == PdfX::x4 ? pdf.reserve() : 0;

  std::string catalog_entries = fmt::format("<< /Type /Catalog /Pages {} 0 R", pages);
  if (pdfx) {
    catalog_entries += output_intents(sheets.condition, output_profile);
  }
  if (metadata != 0) {
    catalog_entries += fmt::format(" /Metadata {} 0 R", metadata);
  }
  pdf.object(catalog, catalog_entries + " >>");
  std::string kids;
  for (const std::size_t page : page_objects) {
    kids += fmt::format("{}{} 0 R", kids.empty() ? "" : " ", page);
  }
  pdf.object(pages, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, page_objects.size()));
  const DocumentDate now = document_date();
  const std::string_view title = pdfx && sheets.title.empty() ? std::string_view("Sheet") : sheets.title;
  pdf.object(info, document_information(sheets.pdfx, title, now));

  for (std::size_t i = 0; i < sheets.images.size(); ++i) {
    const RasterImage& image = *sheets.images[i];
    const bool gray = image.layout() == PixelLayout::Gray8;
    const int colours = sheets.cmyk ? 4 : gray ? 1 : 3;
    pdf.begin(image_objects[i]);
    pdf.text(fmt::format("<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace {} /BitsPerComponent 8\n"
                         "/Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors {} /BitsPerComponent 8 "
                         "/Columns {} >>\n/Length {} 0 R >>\nstream\n",
                         image.width(), image.height(),
                         profile_objects[i] != 0 ? fmt::format("[/ICCBased {} 0 R]", profile_objects[i])
                         : sheets.cmyk           ? std::string("/DeviceCMYK")
                         : gray                  ? std::string("/DeviceGray")
                                                 : std::string("/DeviceRGB"),
                         colours, image.width(), image_objects[i] + 1));
    if (pdf.failure()) {
      return std::unexpected(*pdf.failure());
    }
    const std::uint64_t start = sink.position();
    if (auto appended = write_png_image_data(ImageRows(image), sink, true); !appended) {
      return appended;
    }
    const std::uint64_t size = sink.position() - start;
    pdf.text("\nendstream\nendobj\n");
    pdf.object(image_objects[i] + 1, std::to_string(size));
    if (profile_objects[i] != 0) {
      pdf.stream(profile_objects[i], fmt::format("/N {}", gray ? 1 : 3), sheets.icc_profiles[i]);
    }
  }
  if (pdfx) {
    pdf.stream(output_profile, "/N 4", sheets.condition.profile);
  }
  if (metadata != 0) {
    if (pdf.failure()) {
      return std::unexpected(*pdf.failure());
    }
    const std::string xmp = pdfx4_metadata(title, now, content_id(sink, false));
    pdf.stream(metadata, "/Type /Metadata /Subtype /XML",
               {reinterpret_cast<const std::uint8_t*>(xmp.data()), xmp.size()});
  }
  pdf.finish(catalog, info);
  if (pdf.failure()) {
    return std::unexpected(*pdf.failure());
  }
  return {};
}

}  // namespace orlavo::bleed
