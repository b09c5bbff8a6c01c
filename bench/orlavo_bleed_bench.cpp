// Drives the engine the way a saving command does, for side-by-side timing:
//   orlavo-bleed-bench outer SOURCE DESTINATION WIDTH_IN HEIGHT_IN BLEED_IN
//   orlavo-bleed-bench inner SOURCE DESTINATION WIDTH_PX HEIGHT_PX BLEED_IN
//   orlavo-bleed-bench decode SOURCE
#include <fmt/core.h>

#include <cstdlib>
#include <string>

#include "bleed/compose/inner_bleed.hpp"
#include "bleed/formats/load_source.hpp"
#include "bleed/compose/outer_bleed.hpp"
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
             "usage: orlavo-bleed-bench outer SOURCE DESTINATION WIDTH_IN HEIGHT_IN BLEED_IN\n"
             "       orlavo-bleed-bench inner SOURCE DESTINATION WIDTH_PX HEIGHT_PX BLEED_IN\n"
             "       orlavo-bleed-bench decode SOURCE\n");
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
  if ((mode != "outer" && mode != "inner") || argc != 7) {
    return usage();
  }
  const std::string destination = argv[3];
  auto prepared = mode == "outer"
                      ? build_outer_bleed_image(source, std::strtof(argv[4], nullptr), std::strtof(argv[5], nullptr),
                                                std::strtof(argv[6], nullptr))
                      : build_inner_bleed_image(source, static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10)),
                                                static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10)),
                                                std::strtof(argv[6], nullptr));
  if (!prepared) {
    return fail(prepared.error());
  }
  auto saved = save_prepared_image(source, destination, std::move(*prepared));
  return saved ? 0 : fail(saved.error());
}
