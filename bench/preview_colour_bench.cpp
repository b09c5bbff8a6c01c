// The print preview's update, side by side in one run: the ordinary preview
// and the proof-colours preview (FOGRA39, relative colorimetric) of the same
// source, each through the command the page calls, at the page's preview
// size (the longer side 1200 px), taking turns. Each turn changes the finished
// size (6 x 4 in and 9 x 6 in, 1/8 in of bleed), as a user's choice does; the
// source's reduced decode is kept between turns, as in the window.
//
//   orlavo-preview-colour-bench SOURCE [RUNS [TAGGED]]
//
// With TAGGED (the same photo with a profile other than sRGB), its ordinary
// preview takes its turn as well: the cost of showing a picture through its
// profile. A 24-megapixel photo to run it on, and the same in Adobe RGB:
//   convert -size 6000x4000 -seed 7 plasma: -blur 0x1 -quality 90 photo.jpg
//   convert photo.jpg -profile /usr/share/color/icc/compatibleWithAdobeRGB1998.icc adobe.jpg
// Goal: the proof-colours update within 200 ms.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/command_table.hpp"

using namespace orlavo;
using namespace orlavo::bridge;

namespace {

class NoDialogs final : public FileDialogs {
 public:
  std::optional<std::string> choose_file_to_open(const OpenDialog&) override { return std::nullopt; }
  std::optional<std::string> choose_file_to_save(const SaveDialog&) override { return std::nullopt; }
};

struct Print {
  double width_inches;
  double height_inches;
};

// The page's previewSize: the print's own size scaled so its longer side is at most 1200.
std::pair<std::uint32_t, std::uint32_t> preview_size(const Print& print) {
  constexpr double kLongSide = 1200;
  constexpr double kBleed = 0.125;
  const double width = (print.width_inches + 2 * kBleed) * 300;
  const double height = (print.height_inches + 2 * kBleed) * 300;
  const double scale = std::min(1.0, kLongSide / std::max(width, height));
  return {static_cast<std::uint32_t>(std::lround(width * scale)),
          static_cast<std::uint32_t>(std::lround(height * scale))};
}

// Milliseconds of one preview, or a negative number when it failed.
double timed_preview(const std::string& source, const Print& print, bool proof) {
  const auto [width, height] = preview_size(print);
  nlohmann::json args{{"path", source},          {"printWidthInches", print.width_inches},
                      {"printHeightInches", print.height_inches}, {"bleedSizeInches", 0.125},
                      {"previewWidth", width},   {"previewHeight", height}};
  if (proof) {
    args.update({{"printOutput", "pdfx1a"}, {"outputCondition", "fogra39"}, {"intent", "relative"},
                 {"proofColours", true}});
  }
  NoDialogs dialogs;
  const auto start = std::chrono::steady_clock::now();
  const Answer answer = find_command("load_image_with_bleed_bytes")->body(ArgumentReader("bench", args), dialogs);
  const auto end = std::chrono::steady_clock::now();
  if (!answer.succeeded()) {
    fmt::print(stderr, "the preview failed: {}\n", answer.json);
    return -1;
  }
  return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fmt::print(stderr, "usage: orlavo-preview-colour-bench SOURCE [RUNS [TAGGED]]\n");
    return 2;
  }
  const std::string source = argv[1];
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
  const std::string tagged = argc > 3 ? argv[3] : "";
  const Print prints[] = {{6, 4}, {9, 6}};
  struct Kind {
    std::string name;
    std::string source;
    bool proof;
    std::vector<double> ms = {};
  };
  std::vector<Kind> kinds{{"ordinary", source, false}, {"proof colours", source, true}};
  if (!tagged.empty()) {
    kinds.push_back({"ordinary, tagged", tagged, false});
  }
  // The first of each decodes the source and makes what is kept: not an update.
  for (const Kind& kind : kinds) {
    if (timed_preview(kind.source, prints[0], kind.proof) < 0) {
      return 1;
    }
  }
  for (int run = 0; run < runs; ++run) {
    for (Kind& kind : kinds) {
      kind.ms.push_back(timed_preview(kind.source, prints[(run + 1) % 2], kind.proof));
    }
  }
  const auto [width, height] = preview_size(prints[0]);
  fmt::print("preview update at {}x{} (6x4 in; 9x6 in alike), median of {}:", width, height, runs);
  const double plain = median(kinds[0].ms);
  for (const Kind& kind : kinds) {
    fmt::print(" {} {:.1f} ms ({:.2f}x);", kind.name, median(kind.ms), median(kind.ms) / plain);
  }
  fmt::print("\n");
  return 0;
}
