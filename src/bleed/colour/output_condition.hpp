#pragma once
// The printing conditions a CMYK output is made for: the three shipped with
// the program (registered characterisations, each made into an output profile
// with a stated total ink and black limit) and a printer's own output profile.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"

namespace orlavo::bleed {

// How colours the condition cannot print are brought into its gamut.
enum class RenderingIntent : std::uint8_t {
  relative,    // relative colorimetric with black-point compensation
  perceptual,  // the profile's perceptual table
};

std::string_view intent_name(RenderingIntent intent);  // "relative", "perceptual"

struct OutputCondition {
  // "fogra39", "gracol", "swop"; empty for a printer's own profile.
  std::string key;
  // The OutputConditionIdentifier a PDF/X records: "FOGRA39", "CGATS TR 006",
  // "CGATS TR 003"; "Custom" for a printer's own profile.
  std::string identifier;
  // "http://www.color.org" for a registered condition; empty otherwise.
  std::string registry;
  // A reader's description: the profile's own description text.
  std::string description;
  // The CMYK output profile, whole.
  std::vector<std::uint8_t> profile;
  // The most ink a pixel may carry, in percent (C + M + Y + K, 400 at most).
  double total_ink_percent = 400;
};

// The largest printer's profile accepted (the shipped ones are about 230 KiB;
// a large cLUT profile is a few MiB).
inline constexpr std::size_t kMaxPrinterProfileBytes = std::size_t{16} << 20;

// The keys of the shipped conditions, in the order they are offered.
std::span<const std::string_view> shipped_condition_keys();

// A shipped condition by its key (ASCII case ignored); kind img naming the
// keys there are otherwise.
Result<OutputCondition> shipped_condition(std::string_view key);

// A printer's own profile from its bytes: accepted only when lcms2 opens it
// and it is an output (printer) profile of CMYK data; `name` (its file name)
// goes into the refusal. Its total ink limit is what lcms2 detects in it.
Result<OutputCondition> printer_condition(std::span<const std::uint8_t> profile, std::string_view name);

// The same read from a file, refused above kMaxPrinterProfileBytes.
Result<OutputCondition> printer_condition_file(const std::string& path);

// A key of a shipped condition, or else a path to a printer's profile.
Result<OutputCondition> output_condition(const std::string& key_or_path);

}  // namespace orlavo::bleed
