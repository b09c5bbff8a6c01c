#pragma once
// What the program remembers between runs, in one small versioned JSON file
// in the user's configuration folder ($XDG_CONFIG_HOME/orlavo/settings.json):
// the folders the open and save dialogs were last left in, the page area's
// size, and the page's own choices (its panels, unit, bleeds, fill, output
// options), which the page reads back and checks itself.
//
// The file is outside input: every value read from it is checked, and one
// that does not pass (a folder that is not an absolute path of a folder, a
// size outside the window's limits, choices that are not a small object) is
// dropped, never trusted. A file that is not JSON of the expected shape, or
// of another version, is set aside beside it (settings.json.damaged-<time>)
// with a log line; the program then starts from its defaults. Writes go
// through a temporary file renamed over the old one, so the file is whole or
// as it was.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/failure.hpp"
#include "bleed/image/raster_image.hpp"
#include "bleed/read/decoders.hpp"

namespace orlavo::shell {

inline constexpr int kSettingsVersion = 1;
inline constexpr std::string_view kSettingsFileName = "settings.json";
// The page's choices are a handful of short values; more than this is not theirs.
inline constexpr std::size_t kMaxChoicesBytes = 16 * 1024;
inline constexpr int kMaxChoicesDepth = 5;

struct PageAreaSize {
  int width = 0;
  int height = 0;
  bool operator==(const PageAreaSize&) const = default;
};

// The sizes a remembered page area may have: the window's own limits.
struct PageAreaLimits {
  PageAreaSize minimum;
  PageAreaSize maximum;
};

// The source limits the window reads with (orlavo-batch's --max-pixels and
// --max-source-memory); absent: the built-in ones.
struct SourceLimitSettings {
  std::optional<std::uint64_t> max_pixels;
  std::optional<std::uint64_t> max_source_bytes;
  bool operator==(const SourceLimitSettings&) const = default;
};
// The largest value a limit may be given: what a page's number holds exactly (2^53).
inline constexpr std::uint64_t kMaxLimitValue = std::uint64_t{1} << 53;
// A limit's value: a whole number of 1 to kMaxLimitValue, else nothing.
std::optional<std::uint64_t> limit_value(const nlohmann::json& value);
// The limits made of the settings' values, the built-in ones where none is set.
bleed::DecodeLimits decode_limits_of(const SourceLimitSettings& limits);
// {"maxPixels":N|null,"maxSourceMemory":N|null,"defaultSourceMemory":N}, as the page reads them.
nlohmann::json source_limits_json(const SourceLimitSettings& limits);
// What a refusal over a limit says to do in the window: the settings' names,
// as the page shows them.
inline constexpr bleed::LimitAdvice kWindowLimitAdvice{.pixels = "in Settings, Pixel limit",
                                                       .memory = "in Settings, Memory limit"};

struct RememberedSettings {
  std::optional<std::string> open_folder;
  std::optional<std::string> save_folder;
  std::optional<PageAreaSize> page_area;
  nlohmann::json choices = nlohmann::json::object();
  SourceLimitSettings source_limits;
  // Not in the file: what became of a damaged file set aside at this read,
  // for the window to say once.
  std::optional<std::string> set_aside_notice;
};

// $XDG_CONFIG_HOME/orlavo (when that is an absolute path), else ~/.config/orlavo.
orlavo::Result<std::filesystem::path> user_settings_folder();

// The checks applied to everything read from the file (and to what the page
// sends to be remembered): an absolute path of an existing folder; a size
// within the limits; an object of at most kMaxChoicesBytes and
// kMaxChoicesDepth levels.
bool acceptable_folder(const nlohmann::json& value);
bool acceptable_choices(const nlohmann::json& value);

// The settings in a parsed file: each value that passes its check, the rest
// dropped. Fails (with the reason) when the file is not an object with
// "version": kSettingsVersion.
orlavo::Result<RememberedSettings> settings_from_json(const nlohmann::json& file, const PageAreaLimits& limits);
nlohmann::json settings_to_json(const RememberedSettings& settings);

// Reads `path`. A missing file gives the defaults; a damaged or unknown one is
// renamed to "<path>.damaged-<UTC time>" (logged) and gives the defaults.
RememberedSettings read_settings_file(const std::filesystem::path& path, const PageAreaLimits& limits);
// Writes `settings` to `path` atomically, creating its folder.
orlavo::Result<void> write_settings_file(const std::filesystem::path& path, const RememberedSettings& settings);

// The settings of one run, shared by the window's threads: read once at the
// start, written whole after each change. A failed write is logged and
// answered; the values stay remembered for this run.
class SettingsStore {
 public:
  SettingsStore(std::filesystem::path path, PageAreaLimits limits);
  // A store that remembers for this run only (no folder to keep a file in).
  explicit SettingsStore(PageAreaLimits limits);

  std::optional<std::string> open_folder() const;
  std::optional<std::string> save_folder() const;
  std::optional<PageAreaSize> page_area() const;
  nlohmann::json choices() const;
  SourceLimitSettings source_limits() const;
  // What became of a damaged settings file set aside at the start; given
  // once, then nothing.
  std::optional<std::string> take_set_aside_notice();

  // The folder a chosen file is in; ignored unless it passes acceptable_folder.
  orlavo::Result<void> remember_open_folder_of(const std::string& chosen_file);
  orlavo::Result<void> remember_save_folder_of(const std::string& chosen_file);
  // Ignored unless within the limits.
  orlavo::Result<void> remember_page_area(PageAreaSize size);
  // Refused (a general failure) unless acceptable_choices.
  orlavo::Result<void> remember_choices(nlohmann::json choices);
  orlavo::Result<void> remember_source_limits(const SourceLimitSettings& limits);

 private:
  orlavo::Result<void> write_locked();

  std::optional<std::filesystem::path> path_;
  PageAreaLimits limits_;
  mutable std::mutex mutex_;
  RememberedSettings settings_;
};

}  // namespace orlavo::shell
