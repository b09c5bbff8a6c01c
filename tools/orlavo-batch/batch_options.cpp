/*
 * Turns the arguments of orlavo-batch into a CommandLine: options for a run, a text to print
 * before exiting, or a one-line error. The small parsers come first and do double duty: CLI11
 * calls them as checks while it parses, and parse_command_line calls them again to get the values,
 * dereferencing the results because the checks have already passed. Most options land in local
 * strings, where empty means not given, and are then moved in a fixed order into the options, the
 * print request, the colour plan and the sheet request. Rules that span several options are tested
 * after parsing. Only the control group's memory limit, the machine's size and the output
 * condition are looked up outside the arguments here.
 */
#include "batch_options.hpp"

#include <fmt/format.h>
#include <sched.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/cores.hpp"
#include "bleed/formats/format_table.hpp"
#include "cluster_task.hpp"

namespace orlavo::batch {

namespace {

// Stands in for CLI11's own usage line through HelpFormatter. The four size options are shown as
// alternatives, which matches the exclusions set in parse_command_line.
constexpr std::string_view kUsage =
    "\nusage: orlavo-batch (--inches WxH | --mm WxH | --size NAME | --pixels WxH) -o FOLDER [options] SOURCE...\n"
    "       orlavo-batch (--inches WxH | --mm WxH | --size NAME | --pixels WxH) -o FOLDER [options] --files-from FILE\n";

constexpr std::string_view kDescription =
    "Adds print bleed to many images at once, with the same engine as the Orlavo window,\n"
    "on every core: fits each source to the size asked for, fills the bleed by stretching\n"
    "the outermost rows and columns, draws crop marks and writes the result.";

// Printed after the option list. The markers @PRODUCTS@ and @SHEETS@ must each stay in this text:
// parse_command_line replaces them with the current tables, and std::string::replace throws when
// the search finds nothing. Defaults named here are plain text and have to be kept in step with
// the code by hand.
constexpr std::string_view kFooter = R"(Modes (give one):
  --inches WxH  Outer bleed: a finished size in inches (6x4, 8.5x11) at the resolution
                the source allows, at most 300 dpi. The source is shrunk to fit, never
                cropped; the bleed (default 0.25 in) is added outside the finished size.
  --pixels WxH  Inner bleed: exactly W x H pixels at 300 dpi; the bleed (default 0 in)
                is taken from inside that size.
  --mm WxH      As --inches, the finished size in millimetres (148x210).
  --size NAME   As --inches or --mm, a size print shops sell (listed below).
  The bleed is any length of 0 or more: a bare number is inches (0.125), or with its
  unit: 0.125in, 3mm. It is filled by stretching the outermost rows and columns, and
  crop marks are drawn in it (--no-marks: none).

Print-shop choices (any of them plans every file the print-shop way):
  --fit keep|crop|extend  When the source's shape differs from the size: keep its
                proportions (a smaller print that fits inside the size, at the highest
                resolution up to 300 dpi the source allows), crop to fill (the source
                covers the size and is cut evenly), or extend (the source fits inside
                the size and the rest is filled as the bleed is). With --pixels, crop
                and extend give exactly the size asked, with at least the bleed asked on
                every side, where the bleed search finds no size.
  --has-bleed LENGTH  The sources already contain this much bleed a side (0.125in,
                3mm): the size asked is the trim inside them, nothing is resampled or
                added, the resolution comes from the trim, and the marks and the PDF
                TrimBox sit on the trim.
  --jpeg-quality N  JPEG quality 1 to 100 (default 75, 4:2:0), or best: 95 without
                chroma subsampling.
  --no-marks    No crop marks (the PDF TrimBox still says where the cut goes).
  --bleed-sides SIDES  Bleed on these sides only (left,top,right,bottom), a side's own
                after = (left=5mm,top): the others end at the trim; crop marks need all four.
  --fill-corners  A picture with transparent corners (rounded cards) has them filled
                from its neighbouring edges before the bleed: no white wedge in the cut.
  A bleed with its unit (0.125in, 3mm), --mm and --size are print-shop choices too.

Sizes for --size (portrait; turned like the others by --orientation):
@PRODUCTS@

Orientation: with auto, a source wider than tall gets the longer side of the size across
  and a source taller than wide gets it down (6x4 asked, a portrait photo gets 4x6); a
  square source gets the size as written.

Sources: files and folders. A folder gives its own files (with -r every file below it,
  the output folder left out); files in folders whose extension is not an image format
  are skipped and counted. A file named on the command line or in --files-from that
  cannot be read is a failure. The same file named twice is done once.

Outputs: FOLDER/<source name without its extension>.<format>, the folder created when
  missing. Sources that would write the same output (a.jpg and a.png with --format png,
  two folders with an a.jpg each) are all refused before any work starts, each with the
  other's name; so is an output that would replace its own source. An existing output
  is skipped unless --overwrite is given. Each output is written whole or not at all.

Memory: a file's planned memory, from its header, is its own bytes plus, when it is
  streamed (a JPEG, PNG or TIFF source of 8-bit gray or RGB saved in any format but WebP),
  512 rows of the source and of the output and a quarter of the output's samples (for
  TGA, all of them once more);
  otherwise its decoded size and twice the output at 4 bytes a pixel. A file starts only when that
  fits the budget beside the files already in flight; a file larger than the whole
  budget runs alone.

Output: progress and a summary (done, skipped, failed, time, the most memory and files
  in flight, every failure with its file, kind and message) go to standard output, or
  with --json to standard error. On a terminal the progress is one line redrawn in place,
  otherwise one line per finished file. With --json standard output holds one JSON
  object per line and file, and nothing else:
    {"status":"done","source":S,"output":O,"width":W,"height":H,"dpi":D,
     "milliseconds":T,"planned_bytes":B,"in_flight_bytes":F,"in_flight_files":N}
    {"status":"failed","source":S,"output":O,"kind":K,"message":M}
      K is img (the image), io (the file system), general (the size asked for) or
      collision (another source, or the source itself, has the same output)
    {"status":"skipped","source":S,"output":O,"reason":R}
    {"status":"planned","source":S,"output":O,"width":W,"height":H,"dpi":D,
     "width_inches":X,"height_inches":Y,"planned_bytes":B}   (with --dry-run)
  --verbose adds the engine's log lines on standard error.

Sheets (--sheet NAME|WxH): the prints laid out on sheets of paper, each print made as
  above (size, bleed, fit, fill), as many as fit, turned when more fit that way, centred,
  with cut marks at the sheet's edges for every cut line (--no-marks: none). Sheets:
@SHEETS@
  or WxH in millimetres (320x450, 12x18in). Each source gives FOLDER/<name>.<format>:
  one sheet of copies (PDF: each print stored once); --one-pdf FILE instead lays every
  source once, in order, over as many sheets as they need, in one PDF.
  --pdfx, --cmyk, --output-condition and --intent work on sheets as on single prints:
                each print converted once; a PDF/X sheet's MediaBox, BleedBox and
                TrimBox are the sheet; --cmyk with --format tif or jpg gives CMYK
                sheets. On CMYK sheets the cut marks are black ink alone.
  --cut single|double  single (default): the trims touch, bleed only around the block;
                double: each print keeps its bleed, a gutter of at least twice the bleed.
  --gutter X[,Y]  double cut: millimetres between trims, across and down.
  --margin MM   The printable margin (default 5).
  --back FILE|FOLDER  Backs: one picture for all, or a folder of one per front (by name);
                each sheet is followed by its back page. --flip long|short (default
                long), --back-offset X,Y in mm moves every back (x right, y down).
  --calibration-sheet FILE  A two-page PDF of crosshairs and rulers: print it duplex,
                hold it to the light and read the offset for --back-offset.
  --cutter 3-mark|4-mark  Registration marks for print-then-cut machines (instead of
                cut marks), --cutter-inset MM from the edge (default 10).
  --cut-file    An SVG cut file beside each sheet file (one path per trim, in mm);
                --corner-radius MM rounds its corners.

Cluster tasks: --files-from LIST --shard K/N prepares every Nth line from the Kth (from
  0); with --shard N the K is --index K, else SLURM_ARRAY_TASK_ID, JOB_COMPLETION_INDEX or
  AWS_BATCH_JOB_ARRAY_INDEX, the first set. A source - is read from standard input (give
  --source-format); -o - writes the one output to standard output (everything else goes
  to standard error). Beside each output a record .NAME.orlavo keeps the source's digest
  and the choices; a run that finds an output with a matching record skips it, even with
  --overwrite. The bytes are the same on every machine and for any --threads; a PDF's
  date is SOURCE_DATE_EPOCH's when set, its /ID made from its content.

Exit status: 0 every file done or skipped; 2 a usage error; when a file failed, the
  class an engine's retry policy acts on (the first that applies, in this order):
  70 internal fault (report it), 75 resource limit (memory ran out: retry with more),
  74 transient I/O (a file could not be read or written: retry), 65 bad input (the
  picture or the size asked for: never retry); 128 + the signal when interrupted
  (130 for Ctrl-C: no new file starts, the files in flight finish).

Examples:
  orlavo-batch --inches 6x4 --bleed 0.25 -o prints/ photos/*.jpg scans/
  orlavo-batch --pixels 2970x1980 --bleed 0 -o out/ a.png b.tif
  orlavo-batch --size a5 --bleed 3mm --fit crop --jpeg-quality best -o shop/ photos/
  orlavo-batch --mm 216x303 --has-bleed 3mm --format pdf -o shop/ templates/
  find shoot -name '*.tif' | orlavo-batch --inches 10x8 --format jpg -o proofs/ --files-from - --dry-run
  orlavo-batch --inches 6x4 -o /shared/prints --files-from list.txt --shard 4   (in a 4-task array job)
  curl -s URL | orlavo-batch --inches 6x4 --source-format jpg --format jpg -o - - > print.jpg)";

// A decimal number as written: no sign, no spaces, nothing after it.
std::optional<float> parse_number(std::string_view text) {
  float value = 0;
  const char* end = text.data() + text.size();
  // The fixed format takes no exponent: in 6e2 it stops at the e, and the test for the end of the
  // text then refuses it.
  const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  // from_chars also reads inf, nan and a leading minus, so these are refused by hand; the sign
  // test catches -0, which no comparison with zero would. Zero itself passes and is left to the
  // caller.
  if (error != std::errc{} || stop != end || !std::isfinite(value) || text.starts_with('-')) {
    return std::nullopt;
  }
  return value;
}

// Cuts at the first x or X and checks nothing else. In 6x4x2 the second part is 4x2, which the
// number parsers refuse, as they do the empty part of x4. The parts are views into `text` and live
// no longer than it does.
std::optional<std::pair<std::string_view, std::string_view>> split_size(std::string_view text) {
  const auto x = text.find_first_of("xX");
  if (x == std::string_view::npos) {
    return std::nullopt;
  }
  return std::pair{text.substr(0, x), text.substr(x + 1)};
}

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 letters stay as they are.
std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// The first extension of every format that can be written.
std::vector<std::string> writable_formats() {
  std::vector<std::string> names;
  for (const auto& row : bleed::image_formats()) {
    // A format without an encoder can be read but not written, so it is left out of the help and
    // of the error message.
    if (row.encode != nullptr) {
      // The extensions of a row are one text separated by spaces. With a single extension find
      // gives npos, and substr then takes the whole text.
      names.emplace_back(row.extensions.substr(0, row.extensions.find(' ')));
    }
  }
  return names;
}

// Asks the same question as writable_formats, but for any extension the format table knows and not
// just the first of each row.
bool is_writable_format(const std::string& extension) {
  const auto format = bleed::format_from_extension(extension);
  return format && bleed::format_row(*format).encode != nullptr;
}

// Flattens a CLI11 message for a single line of error output. Line breaks at the end become spaces
// first and are then trimmed with the rest.
std::string one_line(std::string text) {
  std::ranges::replace(text, '\n', ' ');
  while (!text.empty() && text.back() == ' ') {
    text.pop_back();
  }
  return text;
}

// CLI11's help with our usage lines, and each option's value shown by name only.
class HelpFormatter final : public CLI::Formatter {
 public:
  // The application and its name are ignored, since the usage text is fixed.
  std::string make_usage(const CLI::App*, std::string) const override { return std::string(kUsage); }
};

}  // namespace

// Reads WxH as doubles, both above 0, for the print request; 148x210 gives 148 and 210. The unit
// is the caller's business. Spaces, signs and exponents are refused, so 148 x 210 is not a size.
std::optional<std::pair<double, double>> parse_size(const std::string& text) {
  const auto parts = split_size(text);
  if (!parts) {
    return std::nullopt;
  }
  const auto number = [](std::string_view part) -> std::optional<double> {
    double value = 0;
    const char* end = part.data() + part.size();
    const auto [stop, error] = std::from_chars(part.data(), end, value, std::chars_format::fixed);
    // Written as a negated comparison, so that a value which is not a number would fail as well as
    // zero.
    if (error != std::errc{} || stop != end || !std::isfinite(value) || !(value > 0) || part.starts_with('-')) {
      return std::nullopt;
    }
    return value;
  };
  const auto width = number(parts->first);
  const auto height = number(parts->second);
  if (!width || !height) {
    return std::nullopt;
  }
  return std::pair{*width, *height};
}

// Reads X or X,Y in millimetres; a single number stands for both, so 6 gives 6 and 6. Negative
// values pass only where the caller allows them, as for the offset of the backs.
std::optional<std::pair<double, double>> parse_mm_pair(const std::string& text, bool allow_negative) {
  const auto number = [allow_negative](std::string_view part) -> std::optional<double> {
    const bool negative = part.starts_with('-');
    if (negative) {
      if (!allow_negative) {
        return std::nullopt;
      }
      // The sign is taken off and put back at the end. A second one is refused below, so --5 is no
      // number.
      part.remove_prefix(1);
    }
    double value = 0;
    const char* end = part.data() + part.size();
    const auto [stop, error] = std::from_chars(part.data(), end, value, std::chars_format::fixed);
    // The limit of 1e5 is 100 metres, for either sign, because the sign is already off here.
    if (part.empty() || part.starts_with('-') || error != std::errc{} || stop != end || !std::isfinite(value) ||
        value > 1e5) {
      return std::nullopt;
    }
    return negative ? -value : value;
  };
  const auto comma = text.find(',');
  // Without a comma, `comma` is npos and substr takes the whole text.
  const auto first = number(std::string_view(text).substr(0, comma));
  // With 6, the part after the comma is empty and is refused; with 1,2,3 it is 2,3, which does not
  // read to its end.
  const auto second = comma == std::string::npos ? first : number(std::string_view(text).substr(comma + 1));
  if (!first || !second) {
    return std::nullopt;
  }
  return std::pair{*first, *second};
}

std::optional<bleed::Length> parse_bleed(const std::string& text) {
  // Signs are refused before the general length parser sees the text, so that neither -0 nor +3mm
  // depends on what it accepts.
  if (text.starts_with('-') || text.starts_with('+')) {
    return std::nullopt;
  }
  // Keeps the unit as typed, which is why this returns a Length and not inches: 3mm stays 3
  // millimetres in the print request.
  auto length = bleed::parse_length(text);
  // 1e300 is a number, but no length the plans can take (no 32-bit float).
  if (!length || !(length->value >= 0) || !std::isfinite(bleed::inches_of(*length))) {
    return std::nullopt;
  }
  return length;
}

// The float counterpart of parse_size, for the inch fields of the options. Both read the same text
// for --inches.
std::optional<std::pair<float, float>> parse_inches(const std::string& text) {
  const auto parts = split_size(text);
  if (!parts) {
    return std::nullopt;
  }
  const auto width = parse_number(parts->first);
  const auto height = parse_number(parts->second);
  // parse_number lets zero through, so the test for a size above zero is made here.
  if (!width || !height || !(*width > 0) || !(*height > 0)) {
    return std::nullopt;
  }
  return std::pair{*width, *height};
}

// Reads WxH in whole pixels, as 2970x1980. A fraction such as 10.5 stops at the point and is
// refused.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_pixels(const std::string& text) {
  const auto parts = split_size(text);
  if (!parts) {
    return std::nullopt;
  }
  const auto whole = [](std::string_view part) -> std::optional<std::uint32_t> {
    std::uint32_t value = 0;
    const char* end = part.data() + part.size();
    // For an unsigned type from_chars accepts no minus sign, and a number above 4294967295 comes
    // back as an error instead of wrapping round.
    const auto [stop, error] = std::from_chars(part.data(), end, value);
    if (error != std::errc{} || stop != end || value == 0) {
      return std::nullopt;
    }
    return value;
  };
  const auto width = whole(parts->first);
  const auto height = whole(parts->second);
  if (!width || !height) {
    return std::nullopt;
  }
  return std::pair{*width, *height};
}

// Reads a number with an optional unit into bytes: 1.5GiB is 1.5 * 2^30 = 1610612736. Units are
// powers of 1024 in either spelling, so 4G, 4GB and 4GiB are the same. A space before the unit is
// refused.
std::optional<std::uint64_t> parse_memory(const std::string& text) {
  std::string_view rest = text;
  double value = 0;
  // Unlike the other parsers this one may stop early; what is left is the unit. In 1e3 the rest is
  // e3, which is no unit.
  const auto [stop, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::fixed);
  if (error != std::errc{} || !std::isfinite(value) || value <= 0 || text.starts_with('-')) {
    return std::nullopt;
  }
  rest.remove_prefix(static_cast<std::size_t>(stop - rest.data()));
  const std::string unit = lower(std::string(rest));
  double scale = 1;
  static constexpr std::array<std::pair<char, double>, 4> kUnits{
      {{'k', 0x1p10}, {'m', 0x1p20}, {'g', 0x1p30}, {'t', 0x1p40}}};
  // No unit, or a lone b, means bytes and leaves the scale at 1.
  if (!unit.empty() && unit != "b") {
    // The first letter picks the scale, and what follows it may be nothing, b or ib. `found` is
    // tested against the end before it is used.
    const auto found = std::ranges::find(kUnits, unit.front(), &std::pair<char, double>::first);
    const std::string_view suffix = std::string_view(unit).substr(1);
    if (found == kUnits.end() || !(suffix.empty() || suffix == "b" || suffix == "ib")) {
      return std::nullopt;
    }
    scale = found->second;
  }
  // A fraction of a byte is dropped, so 0.5 becomes 0 and is refused below.
  const double bytes = std::floor(value * scale);
  // The upper bound keeps the conversion from double to a 64-bit integer defined; a larger double
  // would not fit.
  if (bytes < 1 || bytes >= 0x1p63) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(bytes);
}

// Reads a list separated by commas, as png,jpg,heic, by extension or format name in any case. One
// word that cannot be read as a format refuses the whole list. Repeated formats are kept.
std::optional<std::vector<bleed::ImageFormat>> parse_formats(const std::string& text) {
  std::vector<bleed::ImageFormat> formats;
  std::size_t at = 0;
  // Runs while `at` is at most the size, so an empty text or a trailing comma still gives an empty
  // word to look up. For png,jpg `at` goes 0, 4, 8 and ends past the size of 7.
  while (at <= text.size()) {
    // Without a further comma find gives npos, and the smaller of the two is the end of the text.
    const std::size_t comma = std::min(text.find(',', at), text.size());
    std::string word = lower(text.substr(at, comma - at));
    word.erase(0, word.find_first_not_of(' '));
    // For a word of spaces alone, or none, npos + 1 wraps to 0 and the whole word is erased.
    word.erase(word.find_last_not_of(' ') + 1);
    std::optional<bleed::ImageFormat> format = bleed::format_from_extension(word);
    for (const bleed::FormatRow& row : bleed::image_formats()) {
      // Names are tried only while no extension has matched, and the first matching row wins.
      if (!format && lower(std::string(row.name)) == word) {
        format = row.format;
      }
    }
    // A format without a decoder can be written but not read, so it is no use as a source.
    if (!format || bleed::format_row(*format).decode == nullptr) {
      return std::nullopt;
    }
    formats.push_back(*format);
    at = comma + 1;
  }
  if (formats.empty()) {
    return std::nullopt;
  }
  return formats;
}

// Half of the smaller of the machine's memory and the control group's limit. With 16 GiB in the
// machine and a limit of 4 GiB the budget is 2 GiB. Used when --memory is not given.
std::uint64_t default_memory_budget() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  // sysconf answers -1 when it does not know, which would turn into a huge unsigned number; 4 GiB
  // is assumed instead. The factors are widened before they are multiplied, so the product is a
  // 64-bit one.
  std::uint64_t memory = pages > 0 && page_size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size)
                                                    : std::uint64_t{4} << 30;
  // A control group's limit ("max" when there is none).
  std::ifstream limit_file("/sys/fs/cgroup/memory.max");
  std::string limit;
  // When the file cannot be opened the extraction fails and the machine's memory stands.
  if (limit_file >> limit && limit != "max") {
    std::uint64_t limit_bytes = 0;
    const auto [stop, error] = std::from_chars(limit.data(), limit.data() + limit.size(), limit_bytes);
    if (error == std::errc{} && limit_bytes > 0) {
      // The smaller value counts, because a group's limit may be set higher than the memory there
      // is.
      memory = std::min(memory, limit_bytes);
    }
  }
  return memory / 2;
}

// Also the number shown in the help of --jobs and --threads.
unsigned default_jobs() { return usable_cores(); }

// Works in three steps: declare the options with their checks, let CLI11 parse, then carry the
// texts over into the options and test the rules between them. Help and version come back as a
// text in `print_and_exit` with no further checks; an error comes back as one line for the caller
// to show.
std::expected<CommandLine, std::string> parse_command_line(int argc, const char* const* argv) {
  CommandLine command;
  // CLI11 keeps references to the fields bound below and writes them during app.parse, so
  // `command` must stay in place until then.
  BatchOptions& options = command.options;

  CLI::App app{std::string(kDescription), "orlavo-batch"};
  std::string footer(kFooter);
  std::string product_lines;
  // Built from the product table, so that the help lists the names --size accepts.
  for (const auto& product : bleed::products()) {
    product_lines += fmt::format("  {:<18}{}\n", product.name, product.label);
  }
  if (!product_lines.empty()) {
    // The template already has a line break after the marker, so the last one made here would
    // leave an empty line.
    product_lines.pop_back();
  }
  // The number is the length of the marker, as is the 8 for @SHEETS@ below. Renaming a marker
  // means changing its number too.
  footer.replace(footer.find("@PRODUCTS@"), 10, product_lines);
  std::string sheet_lines;
  for (const auto& sheet_size : bleed::sheet_sizes()) {
    sheet_lines += fmt::format("    {:<16}{}\n", sheet_size.name, sheet_size.label);
  }
  if (!sheet_lines.empty()) {
    sheet_lines.pop_back();
  }
  footer.replace(footer.find("@SHEETS@"), 8, sheet_lines);
  app.footer(footer);
  // Set before the column width, which would otherwise go to the formatter this one replaces.
  app.formatter(std::make_shared<HelpFormatter>());
  app.get_formatter()->column_width(26);
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.set_version_flag("-V,--version", fmt::format("orlavo-batch {}", ORLAVO_VERSION), "Print the version and exit");

  // These strings take the text as typed and are read after parsing. Empty means not given, which
  // the checks support by refusing an empty value where they parse one.
  std::string inches;
  std::string pixels;
  // Shares its name with the namespace. That works because a name before :: is looked up among
  // namespaces and types only, so bleed::parse_fit still finds the namespace.
  std::string bleed;
  std::string millimetres;
  std::string size_name;
  std::string fit;
  std::string has_bleed;
  std::string jpeg_quality;
  bool no_marks = false;
  std::string pdfx;
  std::string output_condition;
  std::string intent;
  bool cmyk = false;
  std::string orientation = "auto";
  std::string format;
  std::string memory;
  std::string fill;
  // Set before the options are declared, because the help texts of --jobs and --threads print it;
  // it stays when neither option is given.
  options.jobs = default_jobs();

  // For CLI11 an empty string from a check means accepted, and any other string is the error text.
  // This check also guarantees that the parse after app.parse has a value to dereference.
  auto* inches_option = app.add_option("--inches", inches, "Outer bleed: the finished size in inches")
                            ->option_text("WxH")
                            ->check([](const std::string& text) {
                              return parse_inches(text) ? std::string() : "expects WxH in inches above 0, as 6x4 or 8.5x11";
                            });
  auto* pixels_option = app.add_option("--pixels", pixels, "Inner bleed: the exact size in pixels at 300 dpi")
                            ->option_text("WxH")
                            ->check([](const std::string& text) {
                              return parse_pixels(text) ? std::string() : "expects WxH in whole pixels above 0, as 2970x1980";
                            });
  auto* mm_option = app.add_option("--mm", millimetres, "Outer bleed: the finished size in millimetres")
                        ->option_text("WxH")
                        ->check([](const std::string& text) {
                          return parse_size(text) ? std::string() : "expects WxH in millimetres above 0, as 148x210";
                        });
  auto* size_option = app.add_option("--size", size_name, "Outer bleed: a named finished size (listed below)")
                          ->option_text("NAME")
                          ->check([](const std::string& text) {
                            // A name that passes here is found again after parsing, where the
                            // pointer is dereferenced without a further test.
                            return bleed::find_product(text) != nullptr
                                       ? std::string()
                                       : "is not a size this program knows (orlavo-batch --help lists them)";
                          });
  // CLI11 records an exclusion on both options, so each of the six pairs among the four size
  // options is named once. At most one of them can then be given; that there is one is tested
  // after parsing.
  inches_option->excludes(pixels_option);
  inches_option->excludes(mm_option);
  inches_option->excludes(size_option);
  mm_option->excludes(pixels_option);
  mm_option->excludes(size_option);
  size_option->excludes(pixels_option);
  app.add_option("--bleed", bleed, "The bleed, as 0.25, 0.125in or 3mm (default 0.25 in outside a size, 0 with --pixels)")
      ->option_text("LENGTH")
      ->check([](const std::string& text) {
        return parse_bleed(text) ? std::string() : "expects a length of 0 or more, as 0.25, 0.125in or 3mm";
      });
  app.add_option("--fit", fit, "When the source's shape differs from the size: keep, crop or extend")
      ->option_text("keep|crop|extend")
      ->check(CLI::IsMember({"keep", "crop", "extend"}));
  app.add_option("--has-bleed", has_bleed, "The sources already contain this much bleed a side, as 0.125in or 3mm")
      ->option_text("LENGTH")
      ->check([](const std::string& text) {
        return parse_bleed(text) ? std::string() : "expects a length of 0 or more, as 0.125in or 3mm";
      });
  app.add_option("--jpeg-quality", jpeg_quality, "JPEG quality 1 to 100 (default 75), or best: 95 without chroma subsampling")
      ->option_text("N|best")
      ->check([](const std::string& text) {
        int value = 0;
        const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text has to be the number, so 90% and 85.5 are refused along with 0 and 101.
        const bool number = error == std::errc{} && stop == text.data() + text.size() && value >= 1 && value <= 100;
        return number || text == "best" ? std::string() : "expects a whole number of 1 to 100, or best";
      });
  app.add_flag("--no-marks", no_marks, "Draw no crop marks (PDF/X: draws them outside the bleed otherwise)");
  app.add_option("--pdfx", pdfx,
                 "A PDF/X for the print shop: 4 (PDF/X-4, the picture in its own colours) or 1a (PDF/X-1a:2001, "
                 "CMYK); the output is PDF")
      ->option_text("4|1a")
      ->check(CLI::IsMember({"4", "1a"}));
  // Has no check of its own: the name or profile is looked up after parsing, and the message from
  // that lookup goes into the error.
  app.add_option("--output-condition", output_condition,
                 "The printing condition CMYK and PDF/X are made for: fogra39 (default; ink 330 %), gracol (CGATS "
                 "TR 006, 320 %), swop (CGATS TR 003, 300 %), or the printer's own FILE.icc")
      ->option_text("NAME|FILE.icc");
  app.add_option("--intent", intent,
                 "How colours the condition cannot print are brought in: relative (default; relative colorimetric "
                 "with black-point compensation) or perceptual")
      ->option_text("relative|perceptual")
      ->check(CLI::IsMember({"relative", "perceptual"}));
  app.add_flag("--cmyk", cmyk, "CMYK through the output condition: with --format tif, jpg or pdf (sheets too)");
  app.add_option("--fill", fill,
                 "How the bleed is filled: stretch (default: the outermost pixels stretched), mirror, edge (the "
                 "picture's mean edge colour), #RRGGBB, content (continued with the picture's own content)")
      ->option_text("MODE")
      ->check([](const std::string& text) {
        return bleed::parse_bleed_fill(text) ? std::string() : "expects stretch, mirror, edge, #RRGGBB or content";
      });
  app.add_option("--orientation", orientation, "auto (default): turn the size to each source's orientation; as-given: do not")
      ->option_text("auto|as-given")
      ->check(CLI::IsMember({"auto", "as-given"}));
  // Called required, yet not marked so for CLI11, because a calibration sheet alone and --one-pdf
  // do without it. The test after parsing knows these cases.
  app.add_option("-o,--output", options.output_folder, "The folder the outputs are written to (required)")
      ->option_text("FOLDER");
  app.add_option("--format", format,
                 fmt::format("The outputs' format: {} (default: the source's own when PNG, JPEG or WebP, otherwise png)",
                             fmt::join(writable_formats(), ", ")))
      ->option_text("FORMAT")
      ->check([](const std::string& text) {
        return is_writable_format(text)
                   ? std::string()
                   : fmt::format("is not a format that can be written ({})", fmt::join(writable_formats(), ", "));
      });
  app.add_flag("-r,--recursive", options.recursive, "Walk folders recursively (without it a folder's own files only)");
  // The pointer is kept so that its count can later tell a number typed by the user from the
  // default.
  auto* jobs_option = app.add_option("-j,--jobs", options.jobs, fmt::format("Files prepared at once (default: the processors, here {})", options.jobs))
      ->option_text("N")
      ->check(CLI::Range(1u, 1024u));
  app.add_option("--memory", memory, "Memory budget for the files in flight, as 4G or 512M (default: half the machine's)")
      ->option_text("SIZE")
      ->check([](const std::string& text) {
        return parse_memory(text) ? std::string() : "expects a size such as 4G, 512M or 1.5GiB";
      });
  // Zero stands for no limit given. The range starts at 1, so a typed value cannot be mistaken for
  // it.
  std::uint64_t max_pixels = 0;
  std::string max_source_memory;
  std::string formats;
  app.add_option("--max-pixels", max_pixels, "Refuse sources of more pixels than N (width × height; default: no limit)")
      ->option_text("N")
      ->check(CLI::Range(std::uint64_t{1}, std::numeric_limits<std::uint64_t>::max()));
  app.add_option("--max-source-memory", max_source_memory,
                 "Memory reading one source may hold, as 2G or 512M (default 512M: a source decoded whole counts "
                 "whole, one read in bands its bands)")
      ->option_text("SIZE")
      ->check([](const std::string& text) {
        return parse_memory(text) ? std::string() : "expects a size such as 2G, 512M or 1.5GiB";
      });
  app.add_option("--formats", formats,
                 "Read only sources of these formats, as png,jpg,heic (extensions or format names; default: all)")
      ->option_text("LIST")
      ->check([](const std::string& text) {
        return parse_formats(text) ? std::string() : "expects formats that can be read, as png,jpg,heic";
      });
  app.add_option("--files-from", options.files_from, "Read the sources from FILE, one path a line (- for standard input)")
      ->option_text("FILE");
  auto* threads_option =
      app.add_option("--threads", options.threads,
                     fmt::format("Cores the batch uses (default: the CPU affinity within the cgroup's quota, here {})",
                                 options.jobs))
          ->option_text("N")
          ->check(CLI::Range(1u, 1024u));
  // Takes N alone or K/N. The shard and --index are stored as given; parse_command_line does not
  // work out which K applies.
  app.add_option("--shard", options.shard, "Prepare only every Nth source from the Kth (from 0) of the list")
      ->option_text("[K/]N")
      ->check([](const std::string& text) {
        return parse_shard(text) ? std::string() : "expects N, or K/N with K below N, as 3/8";
      });
  app.add_option("--index", options.index,
                 "K of --shard N (default: SLURM_ARRAY_TASK_ID, JOB_COMPLETION_INDEX or AWS_BATCH_JOB_ARRAY_INDEX)")
      ->option_text("K")
      ->check([](const std::string& text) { return parse_index(text) ? std::string() : "expects a whole number"; });
  app.add_option("--source-format", options.source_format, "The format of a source read from standard input (-)")
      ->option_text("FORMAT")
      ->check([](const std::string& text) {
        // Lower-cased for this test only. The stored text keeps its case until the end of
        // parse_command_line, where it is lowered too.
        const auto found = bleed::format_from_extension(lower(text));
        return found && bleed::format_row(*found).decode != nullptr ? std::string() : "is not a format that can be read";
      });
  app.add_flag("--overwrite", options.overwrite, "Replace existing outputs (otherwise they are skipped)");
  app.add_flag("-n,--dry-run", options.dry_run,
               "Print each output's size in pixels and inches and its dpi (and the output condition, intent and ink "
               "limit), from the headers only; write nothing");
  app.add_flag("--json", options.json, "One JSON object per file on standard output; progress and summary on standard error");
  app.add_flag("-v,--verbose", options.verbose, "The engine's log lines on standard error");
  // Pages count from 1, so 0 is refused.
  app.add_option("--page", options.page, "Of a PDF source, only page N (default: every page, one output each)")
      ->option_text("N")
      ->check(CLI::Range(1u, UINT32_MAX));
  // A name without dashes makes this the positional option: it collects the arguments that belong
  // to no other.
  app.add_option("sources", options.sources, "Image files and folders")->option_text("SOURCE ...");

  std::string sheet;
  std::string cut;
  std::string gutter;
  std::string margin;
  std::string flip;
  std::string back_offset;
  std::string cutter;
  std::string cutter_inset;
  std::string corner_radius;
  std::string bleed_sides;
  bool fill_corners = false;
  app.add_option("--bleed-sides", bleed_sides,
                 "Only these sides get bleed (left, top, right, bottom joined by commas), each its own after = (left=5mm)")
      ->option_text("SIDES")
      ->check([](const std::string& text) {
        return bleed::parse_bleed_sides(text)
                   ? std::string()
                   : "expects sides such as left,top or left=5mm,top (left, top, right, bottom, all, none)";
      });
  app.add_flag("--fill-corners", fill_corners,
               "Fill a picture's transparent (rounded) corners from its edges before the bleed");
  // For options that take one number. parse_mm_pair would also accept two, so a comma is refused
  // separately, and the callers below read just the first of the pair.
  const auto mm_check = [](const std::string& text) {
    return parse_mm_pair(text, false) && text.find(',') == std::string::npos ? std::string()
                                                                              : "expects millimetres of 0 or more, as 5";
  };
  // The sheet options below name this one in needs(), so CLI11 reports an error when one of them
  // comes without --sheet. Their values can therefore be read inside the sheet block alone.
  auto* sheet_option = app.add_option("--sheet", sheet, "Lay the prints out on sheets: a4, a3, letter, legal, tabloid, sra3, 12x18, 13x19 or WxH (mm)")
      ->option_text("NAME|WxH")
      ->check([](const std::string& text) {
        return bleed::parse_sheet_size(text) ? std::string() : "expects a sheet name (a4, letter, sra3 ...) or WxH in mm";
      });
  app.add_option("--cut", cut, "Sheets: single (trims touch) or double (each print keeps its bleed)")
      ->option_text("single|double")
      ->check(CLI::IsMember({"single", "double"}))
      ->needs(sheet_option);
  app.add_option("--gutter", gutter, "Sheets, double cut: millimetres between trims, across and down")
      ->option_text("X[,Y]")
      ->check([](const std::string& text) {
        return parse_mm_pair(text, false) ? std::string() : "expects millimetres of 0 or more, as 6 or 6,8";
      })
      ->needs(sheet_option);
  app.add_option("--margin", margin, "Sheets: the printable margin in mm (default 5)")
      ->option_text("MM")
      ->check(mm_check)
      ->needs(sheet_option);
  app.add_option("--one-pdf", options.one_pdf, "Sheets: every source once, in order, into this one PDF")
      ->option_text("FILE")
      ->needs(sheet_option);
  app.add_option("--back", options.back, "Sheets: the back of every print (a file) or one per source (a folder)")
      ->option_text("FILE|FOLDER")
      ->needs(sheet_option);
  app.add_option("--flip", flip, "Sheets with backs: the printer turns the sheet over its long or short edge")
      ->option_text("long|short")
      ->check(CLI::IsMember({"long", "short"}))
      ->needs(sheet_option);
  // The one option here whose millimetres may be negative, since a back can be off in either
  // direction. A single number moves both ways by the same amount: 2 is read as 2,2.
  app.add_option("--back-offset", back_offset, "Sheets with backs: move every back by X,Y mm (x right, y down)")
      ->option_text("X,Y")
      ->check([](const std::string& text) {
        return parse_mm_pair(text, true) ? std::string() : "expects X,Y in millimetres, as 1.5,-0.8";
      })
      ->needs(sheet_option);
  app.add_option("--calibration-sheet", options.calibration_sheet,
                 "Write a front-and-back calibration PDF for the sheet (crosshairs and rulers)")
      ->option_text("FILE")
      ->needs(sheet_option);
  app.add_option("--cutter", cutter, "Sheets: registration marks for a cutting machine, 3-mark or 4-mark")
      ->option_text("3-mark|4-mark")
      ->check(CLI::IsMember({"3-mark", "4-mark"}))
      ->needs(sheet_option);
  app.add_option("--cutter-inset", cutter_inset, "Sheets: the cutter marks' distance from the edge in mm (default 10)")
      ->option_text("MM")
      ->check(mm_check)
      ->needs(sheet_option);
  app.add_flag("--cut-file", options.cut_file, "Sheets: an SVG cut file beside each sheet file")->needs(sheet_option);
  app.add_option("--corner-radius", corner_radius, "Sheets: the cut file's corner radius in mm")
      ->option_text("MM")
      ->check(mm_check)
      ->needs(sheet_option);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    command.print_and_exit = app.help();
    return command;
  } catch (const CLI::CallForVersion& version) {
    command.print_and_exit = std::string(version.what()) + "\n";
    return command;
  } catch (const CLI::ParseError& error) {
    // CLI11's messages can span several lines; the caller gets one.
    return std::unexpected(one_line(error.what()));
  }

  // A calibration sheet alone needs no prints.
  const bool calibration_only = options.calibration_sheet && options.sources.empty() && !options.files_from;
  // The exclusions allow at most one size, and this asks for at least one, unless the run does
  // nothing but write a calibration sheet.
  if (inches.empty() && pixels.empty() && millimetres.empty() && size_name.empty() && !calibration_only) {
    return std::unexpected(
        "give the size: --inches WxH, --mm WxH or --size NAME (outer bleed) or --pixels WxH (inner bleed)");
  }
  // --one-pdf names its own file, so no folder is needed with it.
  if (options.output_folder.empty() && !options.one_pdf && !calibration_only) {
    return std::unexpected("give the output folder: -o FOLDER");
  }
  if (options.sources.empty() && !options.files_from && !calibration_only) {
    return std::unexpected("give the sources: files or folders, or --files-from FILE");
  }
  // The size is kept twice: in the options as floats or pixels, and in this request as doubles
  // with their unit. A change to one of the branches below has to fill both.
  bleed::PrintRequest& request = options.request;
  if (!inches.empty()) {
    options.mode = BleedMode::Outer;
    std::tie(options.width_inches, options.height_inches) = *parse_inches(inches);
    // Any text parse_inches accepts is also a size for parse_size, so this has a value although
    // the check tested the other parser. --inches by itself does not ask for print-shop planning.
    std::tie(request.width, request.height) = *parse_size(inches);
    options.bleed_inches = 0.25f;
  } else if (!millimetres.empty() || !size_name.empty()) {
    options.mode = BleedMode::Outer;
    // A size in millimetres or by name is planned the print-shop way even when no other such
    // option is given.
    options.print_shop = true;
    if (!millimetres.empty()) {
      std::tie(request.width, request.height) = *parse_size(millimetres);
      request.unit = bleed::LengthUnit::millimetres;
    } else {
      const bleed::Product& product = *bleed::find_product(size_name);
      request.width = product.width;
      request.height = product.height;
      request.unit = product.unit;
    }
    // The options hold inches whatever the unit: 148 mm becomes about 5.83, while the request
    // keeps 148 and its unit.
    options.width_inches = bleed::inches_of({request.width, request.unit});
    options.height_inches = bleed::inches_of({request.height, request.unit});
    options.bleed_inches = 0.25f;
  } else if (!pixels.empty()) {
    options.mode = BleedMode::Inner;
    std::tie(options.width_pixels, options.height_pixels) = *parse_pixels(pixels);
    // An exact pixel size has no bleed unless one is asked for, while the other modes start with a
    // quarter inch.
    options.bleed_inches = 0.0f;
  }
  // The default for the mode chosen above, replaced at once when --bleed is given; this is why the
  // mode has to be settled first.
  request.bleed = {options.bleed_inches, bleed::LengthUnit::inches};
  if (!bleed.empty()) {
    request.bleed = *parse_bleed(bleed);
    // The same length for both holders: 3mm is kept as 3 mm in the request and as about 0.118
    // inches here.
    options.bleed_inches = bleed::inches_of(request.bleed);
    // A bare number is the bleed as it always was; a length with its unit is a print-shop choice.
    if (bleed.ends_with("in") || bleed.ends_with("mm")) {
      options.print_shop = true;
    }
  }
  if (!fit.empty()) {
    request.fit = *bleed::parse_fit(fit);
    options.print_shop = true;
  }
  if (!has_bleed.empty()) {
    request.existing_bleed = *parse_bleed(has_bleed);
    options.print_shop = true;
  }
  if (!jpeg_quality.empty()) {
    if (jpeg_quality == "best") {
      // Replaces the whole output settings, not the quality alone. It has to come before the
      // colour choices are stored, because they live in the same object and would be lost.
      options.output = bleed::kBestForPrint;
    } else {
      // The check let through nothing but best and whole numbers of 1 to 100, so stoi finds a
      // number here.
      options.output.jpeg_quality = std::stoi(jpeg_quality);
    }
    options.print_shop = true;
  }
  // Acts on single prints here; the sheet block further down reads the same flag for its cut
  // marks.
  if (no_marks) {
    request.marks = false;
    options.print_shop = true;
  }
  // With --pixels the request gets its size as the final pixels and not as a width and height in a
  // unit.
  if (options.mode == BleedMode::Inner) {
    request.final_width = options.width_pixels;
    request.final_height = options.height_pixels;
  }
  // Kept in the options and in the request alike. A fill does not switch to print-shop planning by
  // itself.
  if (!fill.empty()) {
    options.fill = *bleed::parse_bleed_fill(fill);
    options.request.fill = options.fill;
  }
  options.orientation = orientation == "as-given" ? Orientation::AsGiven : Orientation::Auto;
  if (!format.empty()) {
    // Lowered so that the comparisons with pdf, tif and jpg below hold for PDF or Tif as well.
    options.format = lower(format);
  }
  // The machine's memory is looked up only when no budget was typed.
  options.memory_budget = memory.empty() ? default_memory_budget() : *parse_memory(memory);
  // Any one of the four opens this block, so that an intent or a condition without a use for it is
  // reported and not silently dropped.
  if (!pdfx.empty() || cmyk || !output_condition.empty() || !intent.empty()) {
    bleed::ColourRequest& colour = options.output.colour;
    colour.pdfx = pdfx == "4" ? bleed::PdfX::x4 : pdfx == "1a" ? bleed::PdfX::x1a : bleed::PdfX::none;
    // PDF/X-1a is a CMYK format, so it switches CMYK on by itself; with PDF/X-4 it takes --cmyk.
    colour.cmyk = cmyk || colour.pdfx == bleed::PdfX::x1a;
    colour.intent = intent == "perceptual" ? bleed::RenderingIntent::perceptual : bleed::RenderingIntent::relative;
    // Otherwise the request keeps its own default condition.
    if (!output_condition.empty()) {
      colour.condition = output_condition;
    }
    if (!colour.wanted()) {
      return std::unexpected("--output-condition and --intent are for --pdfx or --cmyk");
    }
    if (colour.pdfx != bleed::PdfX::none) {
      // An explicit format other than PDF is refused, not overridden. Without one PDF is filled
      // in, and the CMYK test below then sees it.
      if (options.format && *options.format != "pdf") {
        return std::unexpected(fmt::format("--pdfx writes PDF, not {}: leave --format out or give --format pdf",
                                           *options.format));
      }
      options.format = "pdf";
    }
    // Sheets are PDF unless --format says otherwise.
    const std::string out = options.format.value_or(sheet.empty() ? "" : "pdf");
    // CMYK needs a format known in advance: without --format the output could follow the source,
    // so --cmyk alone is refused, while --cmyk with --sheet a4 counts as PDF and passes.
    if (colour.cmyk && out != "tif" && out != "tiff" && out != "jpg" && out != "jpeg" && out != "pdf") {
      return std::unexpected("--cmyk needs --format tif, jpg or pdf");
    }
    // Looked up now, so that a wrong name or an unreadable profile ends the command before any
    // source is touched.
    auto condition = bleed::output_condition(colour.condition);
    if (!condition) {
      return std::unexpected(fmt::format("--output-condition {}: {}", colour.condition, condition.error().message));
    }
    // The choices in words and numbers, for showing to the user. A condition without a key is
    // labelled with its own description; the others go by their identifier. --pdfx 4 with --cmyk
    // reads PDF/X-4, CMYK.
    options.colour = BatchOptions::ColourPlan{
        .condition = condition->key.empty() ? fmt::format("Custom ({})", condition->description) : condition->identifier,
        .intent = std::string(bleed::intent_name(colour.intent)),
        .ink_limit_percent = condition->total_ink_percent,
        .output = colour.pdfx == bleed::PdfX::x4   ? (colour.cmyk ? "PDF/X-4, CMYK" : "PDF/X-4")
                  : colour.pdfx == bleed::PdfX::x1a ? "PDF/X-1a"
                                                    : "CMYK"};
    options.print_shop = true;
  }
  // Limits that were not given are left as the options have them.
  if (max_pixels != 0) {
    options.source_limits.max_pixels = max_pixels;
  }
  if (!max_source_memory.empty()) {
    options.source_limits.max_source_bytes = *parse_memory(max_source_memory);
  }
  if (!formats.empty()) {
    options.source_formats = *parse_formats(formats);
  }
  if (!bleed_sides.empty()) {
    options.request.side_bleeds = *bleed::parse_bleed_sides(bleed_sides);
    options.print_shop = true;
  }
  if (fill_corners) {
    options.request.fill_corners = true;
    options.print_shop = true;
  }
  if (!sheet.empty()) {
    // Creates the sheet request with its defaults; that it exists is what marks the run as one for
    // sheets.
    bleed::SheetRequest& request_sheet = options.sheet.emplace();
    request_sheet.sheet = *bleed::parse_sheet_size(sheet);
    request_sheet.cut_marks = !no_marks;
    if (!cut.empty()) {
      request_sheet.cut = *bleed::parse_cut_style(cut);
    }
    // Tested after --cut has been applied, as the answer depends on the style in force. A gutter
    // with no --cut at all meets the default style.
    if (!gutter.empty() && request_sheet.cut != bleed::CutStyle::double_cut) {
      return std::unexpected("--gutter sets the gaps of --cut double; a single cut has none");
    }
    if (!gutter.empty()) {
      // One number sets both gaps: 6 gives 6 mm across and 6 mm down, 6,8 gives 6 and 8.
      const auto [across, down] = *parse_mm_pair(gutter, false);
      request_sheet.gutter_x_mm = across;
      request_sheet.gutter_y_mm = down;
    }
    if (!margin.empty()) {
      request_sheet.margin_mm = parse_mm_pair(margin, false)->first;
    }
    if (!cutter.empty()) {
      request_sheet.cutter = *bleed::parse_cutter_marks(cutter);
    }
    if (!cutter_inset.empty()) {
      request_sheet.cutter_inset_mm = parse_mm_pair(cutter_inset, false)->first;
    }
    if (!flip.empty()) {
      options.back_request.flip = *bleed::parse_flip(flip);
    }
    if (!back_offset.empty()) {
      // Parsed with negative values allowed, as in the option's check; with the stricter setting
      // -0.8 would give no value to dereference.
      std::tie(options.back_request.offset_x_mm, options.back_request.offset_y_mm) = *parse_mm_pair(back_offset, true);
    }
    if (!corner_radius.empty()) {
      options.corner_radius_mm = parse_mm_pair(corner_radius, false)->first;
    }
    // The JSON lines describe one source and one output each, which a sheet of several prints does
    // not fit.
    if (options.json) {
      return std::unexpected("--json reports files one by one and does not apply to --sheet");
    }
    // Compares two spellings only, .pdf and .PDF; a mixed one such as .Pdf is refused.
    if (options.one_pdf && !options.one_pdf->ends_with(".pdf") && !options.one_pdf->ends_with(".PDF")) {
      return std::unexpected("--one-pdf names a PDF file: FILE.pdf");
    }
  }
  // Fewer cores should also mean fewer files at once, unless --jobs says otherwise: --threads 4
  // gives 4 jobs, --threads 4 --jobs 2 gives 2. The counts tell a typed value from a default,
  // which the numbers alone could not.
  if (threads_option->count() > 0 && jobs_option->count() == 0) {
    options.jobs = options.threads;
  }
  if (options.source_format) {
    options.source_format = lower(*options.source_format);
  }
  return command;
}

}  // namespace orlavo::batch
