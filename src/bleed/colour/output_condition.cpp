/*
 * Turns a shipped condition's key or the path of a printer's ICC profile into an OutputCondition:
 * the profile's bytes, the names that go with it and a total ink limit in percent.
 * output_condition makes the choice, with shipped keys tried before paths. The shipped route takes
 * its names and limit from a table, while the printer route reads the file under a size cap, has
 * lcms2 check that it is a CMYK output profile, and derives the limit from the profile. Failures
 * come back as errors in the Result, and nothing is cached between calls.
 */
#include "bleed/colour/output_condition.hpp"

#include <lcms2.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>

#include <fmt/core.h>

#include "bleed/colour/shipped_profiles.hpp"

namespace orlavo::bleed {

namespace {

// Keys must be written in lower case, since same_key lowers only the text it is given.
struct ShippedRow {
  std::string_view key;
  std::string_view identifier;
  // The ink limits the profile was made with (scripts/make-output-conditions.sh).
  double total_ink_percent;
};

constexpr std::array kShipped{
    ShippedRow{"fogra39", "FOGRA39", 330},
    ShippedRow{"gracol", "CGATS TR 006", 320},
    ShippedRow{"swop", "CGATS TR 003", 300},
};

// A new row in kShipped needs its key added here too: the size follows the table by itself, and an
// entry left out would be an empty key.
constexpr std::array<std::string_view, kShipped.size()> kKeys{kShipped[0].key, kShipped[1].key, kShipped[2].key};

constexpr std::string_view kRegistry = "http://www.color.org";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Ignores ASCII case in `text` only: "FOGRA39" matches the key "fogra39", but a key holding
// capitals would match nothing.
bool same_key(std::string_view key, std::string_view text) {
  if (key.size() != text.size()) {
    return false;
  }
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (key[i] != lower(text[i])) {
      return false;
    }
  }
  return true;
}

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

// Empty when lcms2 finds no description, which callers replace with a name of their own. Text
// longer than the buffer is cut to 255 characters.
std::string description_of(cmsHPROFILE profile) {
  std::array<char, 256> text{};
  const cmsUInt32Number length =
      cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text.data(), text.size());
  return length == 0 ? std::string() : std::string(text.data());
}

std::string_view class_name(cmsProfileClassSignature device_class) {
  switch (device_class) {
    case cmsSigInputClass: return "an input (scanner or camera) profile";
    case cmsSigDisplayClass: return "a display profile";
    case cmsSigLinkClass: return "a device link";
    case cmsSigAbstractClass: return "an abstract profile";
    case cmsSigColorSpaceClass: return "a colour space profile";
    case cmsSigNamedColorClass: return "a named colour profile";
    default: return "not an output profile";
  }
}

}  // namespace

std::string_view intent_name(RenderingIntent intent) {
  return intent == RenderingIntent::perceptual ? "perceptual" : "relative";
}

std::span<const std::string_view> shipped_condition_keys() { return kKeys; }

// The condition gets the table's spelling of the key, so "SWOP" comes back as "swop". A profile
// that does not open still yields a condition, described by its identifier.
Result<OutputCondition> shipped_condition(std::string_view key) {
  for (std::size_t i = 0; i < kShipped.size(); ++i) {
    const ShippedRow& row = kShipped[i];
    if (!same_key(row.key, key)) {
      continue;
    }
    const std::span<const std::uint8_t> bytes = shipped_profile(row.key);
    OutputCondition condition{.key = std::string(row.key),
                              .identifier = std::string(row.identifier),
                              .registry = std::string(kRegistry),
                              .description = {},
                              .profile = {bytes.begin(), bytes.end()},
                              .total_ink_percent = row.total_ink_percent};
    const Profile profile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
    condition.description = profile ? description_of(profile.get()) : std::string(row.identifier);
    return condition;
  }
  return std::unexpected(image_failure(fmt::format(
      "Unknown output condition \"{}\": fogra39, gracol, swop or a printer's .icc profile", key)));
}

Result<OutputCondition> printer_condition(std::span<const std::uint8_t> bytes, std::string_view name) {
  if (bytes.size() > kMaxPrinterProfileBytes) {
    return std::unexpected(image_failure(fmt::format("The profile {} is too large ({} bytes, at most {} MiB)", name,
                                                     bytes.size(), kMaxPrinterProfileBytes >> 20)));
  }
  // The header's own size (its first four bytes) must be there whole: lcms2
  // reads tags only when asked, and would open a cut-off file.
  const std::size_t declared = bytes.size() < 4 ? 0
                                                : (std::size_t{bytes[0]} << 24) | (std::size_t{bytes[1]} << 16) |
                                                      (std::size_t{bytes[2]} << 8) | bytes[3];
  // 132 bytes are the ICC header (128) and the tag count (4), the least a profile can hold. Input
  // under four bytes counts as declaring 0 and fails here too; bytes after the declared size are
  // accepted.
  const Profile profile(declared < 132 || declared > bytes.size()
                            ? nullptr
                            : cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
  if (!profile) {
    return std::unexpected(image_failure(fmt::format("The profile {} is damaged or not an ICC profile", name)));
  }
  const cmsProfileClassSignature device_class = cmsGetDeviceClass(profile.get());
  if (device_class != cmsSigOutputClass) {
    return std::unexpected(image_failure(fmt::format(
        "The profile {} is {}, not a printer's output profile", name, class_name(device_class))));
  }
  if (cmsGetColorSpace(profile.get()) != cmsSigCmykData) {
    return std::unexpected(image_failure(fmt::format("The profile {} is not for CMYK printing", name)));
  }
  // A profile that cannot turn colours into ink (no B2A table) is of no use here.
  if (!cmsIsIntentSupported(profile.get(), INTENT_RELATIVE_COLORIMETRIC, LCMS_USED_AS_OUTPUT)) {
    return std::unexpected(
        image_failure(fmt::format("The profile {} cannot convert colours into ink", name)));
  }
  OutputCondition condition{.key = {},
                            .identifier = "Custom",
                            .registry = {},
                            .description = description_of(profile.get()),
                            .profile = {bytes.begin(), bytes.end()}};
  if (condition.description.empty()) {
    condition.description = std::string(name);
  }
  // The limit is estimated from the profile's own ink tables. lcms2 gives 0 when it cannot tell,
  // and then 400 stands, four inks at 100% each, which limits nothing: 312 is kept, 0 or 410
  // becomes 400.
  const double detected = cmsDetectTAC(profile.get());
  condition.total_ink_percent = detected > 0 && detected <= 400 ? detected : 400;
  return condition;
}

Result<OutputCondition> printer_condition_file(const std::string& path) {
  // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
  // name.
  const std::string name = path.substr(path.find_last_of('/') + 1);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    return std::unexpected(io_failure(errno));
  }
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 65536> block{};
  for (;;) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), file.get());
    bytes.insert(bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
    // Checked after each block, so an endless or huge file stops at most one block past the cap.
    if (bytes.size() > kMaxPrinterProfileBytes) {
      return std::unexpected(image_failure(fmt::format("The profile {} is too large (more than {} MiB)", name,
                                                       kMaxPrinterProfileBytes >> 20)));
    }
    // A short read means the end or an error, told apart by ferror below. A file of exactly 131072
    // bytes takes a third read, of 0 bytes, to end.
    if (got < block.size()) {
      break;
    }
  }
  if (std::ferror(file.get()) != 0) {
    return std::unexpected(io_failure(EIO));
  }
  return printer_condition(bytes, name);
}

Result<OutputCondition> output_condition(const std::string& key_or_path) {
  for (const std::string_view key : kKeys) {
    if (same_key(key, key_or_path)) {
      return shipped_condition(key);
    }
  }
  // The name must be longer than the suffix: ".icc" alone is not taken as a path.
  if (key_or_path.size() > 4) {
    const std::string_view tail = std::string_view(key_or_path).substr(key_or_path.size() - 4);
    if (same_key(".icc", tail) || same_key(".icm", tail)) {
      return printer_condition_file(key_or_path);
    }
  }
  // No key matched above, so this call only produces the unknown-condition error.
  return shipped_condition(key_or_path);
}

}  // namespace orlavo::bleed
