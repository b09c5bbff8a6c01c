#pragma once
// The command line of orlavo-batch, parsed with CLI11 into one value.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "bleed/compose/print_job.hpp"
#include "bleed/compose/sheet_job.hpp"
#include "bleed/compose/bleed_fill.hpp"
#include "bleed/formats/format_table.hpp"

namespace orlavo::batch {

enum class BleedMode {
  Outer,  // --inches: a finished size in inches, the bleed added outside it
  Inner,  // --pixels: an exact size in pixels at 300 dpi, the bleed inside it
};

enum class Orientation {
  Auto,     // the size turned to match each source's orientation
  AsGiven,  // the size as written
};

struct BatchOptions {
  BleedMode mode = BleedMode::Outer;
  float width_inches = 0;  // --inches
  float height_inches = 0;
  std::uint32_t width_pixels = 0;  // --pixels
  std::uint32_t height_pixels = 0;
  float bleed_inches = 0;
  // The print-shop choices (--mm, --size, a bleed with a unit, --fit,
  // --has-bleed, --jpeg-quality, --no-marks): when any is given, every file is
  // planned by plan_print; otherwise by the two modes as they always were.
  bool print_shop = false;
  bleed::PrintRequest request;  // the size as given, not yet turned
  bleed::OutputOptions output;
  bleed::BleedFill fill = {};  // --fill
  Orientation orientation = Orientation::Auto;
  std::string output_folder;
  // The outputs' extension, lower case; nothing: each source's own format
  // when it is PNG, JPEG or WebP, otherwise PNG.
  std::optional<std::string> format;
  bool recursive = false;
  unsigned jobs = 1;
  // --threads: the cores the whole batch may use (0: the process's CPU
  // affinity within its cgroup's quota); without -j also the files at once.
  unsigned threads = 0;
  // --shard [K/]N and --index K: this task's share of the sources, every Nth
  // from the Kth; K from the engine's variable when not given.
  std::optional<std::string> shard;
  std::optional<std::string> index;
  // --source-format: the format of a source read from standard input ("-").
  std::optional<std::string> source_format;
  std::uint64_t memory_budget = 0;  // bytes
  // --max-pixels, --max-source-memory: the limits every source is read within.
  bleed::DecodeLimits source_limits;
  // --formats: only these readers run; empty: all.
  std::vector<bleed::ImageFormat> source_formats;
  std::optional<std::string> files_from;  // "-": standard input
  bool overwrite = false;
  bool dry_run = false;
  bool json = false;
  bool verbose = false;
  std::vector<std::string> sources;
  // Print colour (--pdfx, --cmyk, --output-condition, --intent): the
  // condition as settled once, for the dry run's report.
  struct ColourPlan {
    std::string condition;  // "FOGRA39", "CGATS TR 006", ..., "Custom (the profile's description)"
    std::string intent;     // "relative", "perceptual"
    double ink_limit_percent = 400;
    std::string output;     // "PDF/X-4", "PDF/X-1a", "CMYK"
  };
  std::optional<ColourPlan> colour;

  // Sheets (--sheet): the prints laid out on sheets of paper.
  std::optional<bleed::SheetRequest> sheet;
  std::optional<std::string> one_pdf;  // every source, in order, into this PDF
  std::optional<std::string> back;     // a back for every front (a file) or one each (a folder)
  bleed::BackRequest back_request;
  bool cut_file = false;               // an SVG cut file beside each sheet file
  double corner_radius_mm = 0;         // the cut file's corners
  std::optional<std::string> calibration_sheet;  // a front-and-back PDF to read --back-offset from
  // --page: that page (from 1) of every PDF source; 0: every page, one output each.
  std::uint32_t page = 0;
};

// What the command line asks for: the work, or a text to print and stop.
struct CommandLine {
  std::optional<std::string> print_and_exit;  // --help, --version
  BatchOptions options;
};

// The error is one line saying what was wrong, without the program's name.
std::expected<CommandLine, std::string> parse_command_line(int argc, const char* const* argv);

// "6x4", "8.5x11": two numbers above 0 joined by x.
std::optional<std::pair<float, float>> parse_inches(const std::string& text);
// "148x210": two numbers above 0 joined by x, in double precision (millimetres).
std::optional<std::pair<double, double>> parse_size(const std::string& text);
// "0.125", "0.125in", "3mm": a length of 0 or more; a bare number is inches.
std::optional<bleed::Length> parse_bleed(const std::string& text);
// "2970x1980": two whole numbers above 0 joined by x.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_pixels(const std::string& text);
// "3,5" or "3": one length in millimetres for both, or across and down.
std::optional<std::pair<double, double>> parse_mm_pair(const std::string& text, bool allow_negative);

// "4G", "512M", "1.5GiB", "100000000": bytes, with K, M, G or T as powers of 1024.
std::optional<std::uint64_t> parse_memory(const std::string& text);

// "png,jpg,heic", "Png, JpegXl": formats that can be read, each named by an
// extension or by its name, ASCII case ignored; nothing when one is unknown or
// has no reader, or the list is empty.
std::optional<std::vector<bleed::ImageFormat>> parse_formats(const std::string& text);

// Half the machine's memory (or of the control group's limit, when lower).
std::uint64_t default_memory_budget();
// The processors this process may run on.
unsigned default_jobs();

}  // namespace orlavo::batch
