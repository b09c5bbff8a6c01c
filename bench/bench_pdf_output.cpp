// Writing the same prepared 1950x1350 image as PNG and as PDF through the
// general writer, alternately in one run; prints the medians and their ratio
// (PDF / PNG).
//   orlavo-pdf-bench [--runs N] [SOURCE]
// With SOURCE (at least 1800x1200 pixels), the image is its outer bleed at
// 6 x 4 inches with 0.25 in of bleed, as the window makes it; without, a
// photo-like picture made here (gradients, texture and grain).
#include <fmt/core.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bleed/compose/print_job.hpp"
#include "bleed/formats/general_writer.hpp"

using namespace orlavo;
using namespace orlavo::bleed;

namespace {

int fail(const Failure& failure) {
  fmt::print(stderr, "{}: {}\n", kind_name(failure.kind), failure.message);
  return 1;
}

Result<PreparedImage> made_picture() {
  auto image = RasterImage::create(1950, 1350, PixelLayout::Rgb8);
  if (!image) {
    return std::unexpected(image.error());
  }
  // The fixed seed gives the same grain on each run, so separate runs encode the same picture.
  std::mt19937 grain(11);
  for (std::uint32_t y = 0; y < image->height(); ++y) {
    std::uint8_t* row = image->row(y);
    for (std::uint32_t x = 0; x < image->width(); ++x) {
      const double fx = x / 1950.0;
      const double fy = y / 1350.0;
      const double texture = 30 * std::sin(x * 0.05 + 3 * std::sin(y * 0.013)) * std::cos(y * 0.041);
      const double base[3] = {200 * fx + 40 * fy, 120 + 90 * std::sin(6 * fx * fy), 220 - 150 * fy};
      for (int c = 0; c < 3; ++c) {
        // The grain adds a whole number from -8 to 8. Blue in the top row can reach 220 + 30 + 8 =
        // 258, hence the clamp to 255: converting a double outside the range of uint8_t is
        // undefined.
        const double value = base[c] + texture + static_cast<double>(grain() % 17) - 8;
        row[x * 3 + c] = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
      }
    }
  }
  // 75 px at 300 dpi is 0.25 in; without it on each side, 1950x1350 leaves 1800x1200, a 6 x 4 inch
  // print, matching the request used for a given SOURCE.
  return PreparedImage{.image = std::move(*image), .record = {.dpi = 300, .bleed_x = 75, .bleed_y = 75}};
}

// Takes its own copy to sort. The list must not be empty; with an even count the upper of the two
// middle values is returned, index 2 of 4.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 15;
  std::string source;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--runs" && i + 1 < argc) {
      // atoi gives 0 for text that is not a number; the minimum of 1 keeps both lists of times
      // from being empty when median reads them.
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      source = argument;
    }
  }
  auto prepared =
      source.empty() ? made_picture() : build_print_image(source, PrintMode::size, outer_mode_request(6, 4, 0.25f));
  if (!prepared) {
    return fail(prepared.error());
  }
  fmt::print("image {}x{} at {} dpi, bleed {}x{} px, {}\n", prepared->image.width(), prepared->image.height(),
             prepared->record.dpi, prepared->record.bleed_x, prepared->record.bleed_y, source.empty() ? "made here" : source);

  std::string folder = (std::filesystem::temp_directory_path() / "orlavo-pdf-bench-XXXXXX").string();
  // mkdtemp writes the final name over the X's in place, so the file paths can only be built after
  // this call.
  if (mkdtemp(folder.data()) == nullptr) {
    fmt::print(stderr, "no temporary folder\n");
    return 1;
  }
  const std::string png = folder + "/out.png";
  const std::string pdf = folder + "/out.pdf";
  const EncodeOptions options{prepared->record, {}, "bench.png"};

  std::vector<double> png_ms;
  std::vector<double> pdf_ms;
  for (int run = 0; run < runs + 1; ++run) {  // the first round warms up and is not counted
    // Even rounds write the PNG first and odd rounds the PDF, so neither format always has the
    // same place in a round.
    for (const std::string& destination : run % 2 == 0 ? std::vector{png, pdf} : std::vector{pdf, png}) {
      // The writer takes its image by move, so each write needs a fresh clone, made before the
      // clock starts so that copying is not timed.
      auto copy = prepared->image.clone();
      if (!copy) {
        return fail(copy.error());
      }
      const auto start = std::chrono::steady_clock::now();
      if (auto written = write_image_by_extension(destination, std::move(*copy), options); !written) {
        return fail(written.error());
      }
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      if (run > 0) {
        (destination == png ? png_ms : pdf_ms).push_back(took.count());
      }
    }
  }
  // Round 0 is left out, so each list holds exactly `runs` times here.
  const double png_median = median(png_ms);
  const double pdf_median = median(pdf_ms);
  fmt::print("PNG {:8.1f} ms  {:9} bytes\n", png_median, std::filesystem::file_size(png));
  fmt::print("PDF {:8.1f} ms  {:9} bytes\n", pdf_median, std::filesystem::file_size(pdf));
  fmt::print("PDF / PNG = {:.2f} (medians of {} alternating runs)\n", pdf_median / png_median, runs);
  std::filesystem::remove_all(folder);
  return 0;
}
