// Drives the engine the way a saving command does, for side-by-side timing:
//   orlavo-bleed-bench outer SOURCE DESTINATION WIDTH_IN HEIGHT_IN BLEED_IN [FILL]
//   orlavo-bleed-bench inner SOURCE DESTINATION WIDTH_PX HEIGHT_PX BLEED_IN [FILL]
//   orlavo-bleed-bench decode SOURCE   (whole, into memory)
//   orlavo-bleed-bench rows SOURCE     (a band of rows at a time, thrown away)
// outer-whole and inner-whole build the whole image first and save it after,
// without encoding rows as they are composed.
#include <fmt/core.h>

#include <cstdlib>
#include <string>

#include "bleed/compose/print_job.hpp"
#include "bleed/formats/load_source.hpp"
#include "bleed/formats/source_rows.hpp"
#include "bleed/compose/print_job.hpp"
#include "bleed/formats/save_prepared_image.hpp"

using namespace orlavo;
using namespace orlavo::bleed;

namespace {

int fail(const Failure& failure) {
  fmt::print(stderr, "{}: {}\n", kind_name(failure.kind), failure.message);
  return 1;
}

int usage() {
  fmt::print(stderr,
             "usage: orlavo-bleed-bench outer SOURCE DESTINATION WIDTH_IN HEIGHT_IN BLEED_IN [FILL]\n"
             "       orlavo-bleed-bench inner SOURCE DESTINATION WIDTH_PX HEIGHT_PX BLEED_IN [FILL]\n"
             "       orlavo-bleed-bench decode SOURCE\n"
             "       orlavo-bleed-bench rows SOURCE\n"
             "       (outer-whole, inner-whole: build whole, then save)\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    return usage();
  }
  const std::string mode = argv[1];
  const std::string source = argv[2];
  if (mode == "decode" && argc == 3) {
    auto image = load_source(source);
    return image ? 0 : fail(image.error());
  }
  if (mode == "rows" && argc == 3) {
    auto rows = open_source_rows(source);
    if (!rows) {
      return fail(rows.error());
    }
    auto read = discard_all_rows(**rows);
    return read ? 0 : fail(read.error());
  }
  const bool whole = mode == "outer-whole" || mode == "inner-whole";
  const bool outer = mode == "outer" || mode == "outer-whole";
  if ((!outer && mode != "inner" && mode != "inner-whole") || (argc != 7 && argc != 8)) {
    return usage();
  }
  const auto fill = parse_bleed_fill(argc == 8 ? argv[7] : "stretch");
  if (!fill) {
    fmt::print(stderr, "{}\n", bad_fill_message(argv[7]));
    return 64;
  }
  const std::string destination = argv[3];
  const float width_in = std::strtof(argv[4], nullptr);
  const float height_in = std::strtof(argv[5], nullptr);
  const auto width_px = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
  const auto height_px = static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10));
  const float bleed = std::strtof(argv[6], nullptr);
  if (!whole) {
    auto saved = outer ? save_print_image(source, destination, PrintMode::size,
                                          outer_mode_request(width_in, height_in, bleed, *fill))
                       : save_print_image(source, destination, PrintMode::pixels,
                                          inner_mode_request(width_px, height_px, bleed, *fill));
    return saved ? 0 : fail(saved.error());
  }
  auto prepared =
      outer ? build_print_image(source, PrintMode::size, outer_mode_request(width_in, height_in, bleed, *fill))
            : build_print_image(source, PrintMode::pixels, inner_mode_request(width_px, height_px, bleed, *fill));
  if (!prepared) {
    return fail(prepared.error());
  }
  auto saved = save_prepared_image(source, destination, std::move(*prepared));
  return saved ? 0 : fail(saved.error());
}
