/*
 * Reads, checks and writes the remembered settings, and keeps the run's copy of them behind a
 * mutex. At construction a SettingsStore with a path calls read_settings_file, which parses the
 * file and passes it to settings_from_json; a file that fails as a whole is set aside, while a
 * single bad value is just dropped. Each remember method checks or compares the new value, changes
 * the copy and calls write_locked, which writes the whole file again through settings_to_json. The
 * same acceptable_folder and acceptable_choices checks serve both directions.
 */
#include "shell/settings_file.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include "base/json_nesting.hpp"
#include "base/log.hpp"
#include "bleed/write/atomic_file.hpp"

namespace orlavo::shell {

namespace {

constexpr std::string_view kSettingsLogTarget = "orlavo::shell::settings";
// A settings file is a few hundred bytes; anything far larger is not one.
constexpr std::uintmax_t kMaxSettingsFileBytes = 256 * 1024;
constexpr std::size_t kMaxFolderBytes = 4096;

// Whether `value` nests more than `limit` levels of arrays and objects,
// walked with a stack of its own, so a value of any depth is answered.
bool deeper_than(const nlohmann::json& value, int limit) {
  // Each entry pairs a value with the number of containers around it. With limit 1, {"a":[1]}
  // passes at the object (0 + 1) and fails at the array (1 + 1).
  std::vector<std::pair<const nlohmann::json*, int>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [current, depth] = pending.back();
    pending.pop_back();
    if (!current->is_object() && !current->is_array()) {
      continue;
    }
    if (depth + 1 > limit) {
      return true;
    }
    for (const auto& member : *current) {
      pending.emplace_back(&member, depth + 1);
    }
  }
  return false;
}

bool within(const PageAreaSize& size, const PageAreaLimits& limits) {
  return size.width >= limits.minimum.width && size.width <= limits.maximum.width &&
         size.height >= limits.minimum.height && size.height <= limits.maximum.height;
}

// Both sides must be present and valid, or the whole size is dropped. Only JSON integers count, so
// a width of 800.0 is refused.
std::optional<PageAreaSize> page_area_from(const nlohmann::json& value, const PageAreaLimits& limits) {
  if (!value.is_object()) {
    return std::nullopt;
  }
  const auto width = value.find("width");
  const auto height = value.find("height");
  if (width == value.end() || height == value.end() || !width->is_number_integer() ||
      !height->is_number_integer()) {
    return std::nullopt;
  }
  const auto w = width->get<std::int64_t>();
  const auto h = height->get<std::int64_t>();
  // This range check has to come before the narrowing to int. An unsigned number too large for 64
  // signed bits arrives here as a negative one and is refused too.
  if (w < 0 || h < 0 || w > 1'000'000 || h > 1'000'000) {
    return std::nullopt;
  }
  const PageAreaSize size{static_cast<int>(w), static_cast<int>(h)};
  return within(size, limits) ? std::optional(size) : std::nullopt;
}

// Gives nothing for a missing key as well as for a bad value. Since acceptable_folder looks at the
// disk, a folder deleted since the last run is also forgotten.
std::optional<std::string> folder_from(const nlohmann::json& folders, std::string_view key) {
  if (!folders.is_object()) {
    return std::nullopt;
  }
  const auto found = folders.find(key);
  if (found == folders.end() || !acceptable_folder(*found)) {
    return std::nullopt;
  }
  return found->get<std::string>();
}

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  // The stamp takes 16 characters for a four-digit year, so it fits with its terminating zero.
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

// Renames the file out of the way; a name already taken gets a number. Says
// (and logs) what became of it.
std::string set_aside(const std::filesystem::path& path, std::string_view reason) {
  const std::string base = path.string() + ".damaged-" + utc_stamp();
  std::error_code error;
  std::string aside = base;
  // Tries the plain name, then "-2" and so on up to "-99". If exists() itself fails it answers
  // false, which ends the search with the current name.
  for (int number = 2; std::filesystem::exists(aside, error) && number < 100; ++number) {
    aside = fmt::format("{}-{}", base, number);
  }
  // The new name is in the same folder, so the content is kept under it. This call also overwrites
  // any error left by exists(), so the message below reports on the rename alone.
  std::filesystem::rename(path, aside, error);
  const std::string said =
      error ? fmt::format("The settings file {} is {}; it could not be set aside ({}), the defaults are used",
                          path.string(), reason, error.message())
            : fmt::format("The settings file {} is {}; it was set aside as {} and the defaults are used",
                          path.string(), reason, aside);
  orlavo::log(orlavo::LogLevel::Warn, kSettingsLogTarget, said);
  return said;
}

RememberedSettings defaults_after(std::string notice) {
  RememberedSettings settings;
  settings.set_aside_notice = std::move(notice);
  return settings;
}

}  // namespace

orlavo::Result<std::filesystem::path> user_settings_folder() {
  // Testing the first character rules out both an empty value and a relative path; either falls
  // through to HOME.
  if (const char* config_home = std::getenv("XDG_CONFIG_HOME"); config_home && *config_home == '/') {
    return std::filesystem::path(config_home) / "orlavo";
  }
  if (const char* home = std::getenv("HOME"); home && *home != '\0') {
    return std::filesystem::path(home) / ".config" / "orlavo";
  }
  return std::unexpected(orlavo::Failure{orlavo::FailureKind::Io, "The user's home folder is not known"});
}

// Takes JSON rather than a string so that values from the file and folders of chosen files go
// through one check.
bool acceptable_folder(const nlohmann::json& value) {
  if (!value.is_string()) {
    return false;
  }
  const auto& text = value.get_ref<const std::string&>();
  // The empty test must stay ahead of front(), which is undefined on an empty string. A NUL inside
  // is refused because system calls would end the path there and look at a different folder.
  if (text.empty() || text.size() > kMaxFolderBytes || text.front() != '/' ||
      text.find('\0') != std::string::npos) {
    return false;
  }
  std::error_code error;
  // With the error_code overload, a folder that cannot be examined counts as not acceptable
  // instead of throwing.
  return std::filesystem::is_directory(text, error);
}

bool acceptable_choices(const nlohmann::json& value) {
  // Depth is checked before dump(), which recurses once per level, so a deeply nested value never
  // reaches it. The size measured is that of the compact text, not of the indented form written to
  // the file.
  return value.is_object() && !deeper_than(value, kMaxChoicesDepth) && value.dump().size() <= kMaxChoicesBytes;
}

namespace {

// A missing key and a refused value look the same to the caller: no limit set, so the built-in one
// applies.
std::optional<std::uint64_t> limit_from(const nlohmann::json& limits, const char* key) {
  const auto value = limits.find(key);
  return value == limits.end() ? std::nullopt : limit_value(*value);
}

}  // namespace

std::optional<std::uint64_t> limit_value(const nlohmann::json& value) {
  if (!value.is_number_integer()) {
    return std::nullopt;
  }
  // A signed number below 1 is turned away before the unsigned read below, which would wrap -1 to
  // 2^64 - 1. A positive number that happens to be stored as signed still passes.
  if (!value.is_number_unsigned() && value.get<std::int64_t>() < 1) {
    return std::nullopt;
  }
  const auto number = value.get<std::uint64_t>();
  return number >= 1 && number <= kMaxLimitValue ? std::optional(number) : std::nullopt;
}

bleed::DecodeLimits decode_limits_of(const SourceLimitSettings& limits) {
  // Starts from the built-in limits, so every field the settings do not cover keeps its default.
  bleed::DecodeLimits made;
  made.max_pixels = limits.max_pixels.value_or(made.max_pixels);
  made.max_source_bytes = limits.max_source_bytes.value_or(made.max_source_bytes);
  return made;
}

nlohmann::json source_limits_json(const SourceLimitSettings& limits) {
  // An unset limit is sent as an explicit null, so the key is present either way.
  const auto or_null = [](const std::optional<std::uint64_t>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
  };
  return {{"maxPixels", or_null(limits.max_pixels)},
          {"maxSourceMemory", or_null(limits.max_source_bytes)},
          {"defaultSourceMemory", bleed::DecodeLimits{}.max_source_bytes}};
}

// The failure messages are phrases, because set_aside puts them after "The settings file ... is".
// A version of 2, for instance, reads "of version 2, not 1". Keep that form when adding a check.
orlavo::Result<RememberedSettings> settings_from_json(const nlohmann::json& file, const PageAreaLimits& limits) {
  if (!file.is_object()) {
    return std::unexpected(orlavo::general_failure("not a JSON object"));
  }
  const auto version = file.find("version");
  if (version == file.end() || !version->is_number_integer()) {
    return std::unexpected(orlavo::general_failure("without a version"));
  }
  if (version->get<std::int64_t>() != kSettingsVersion) {
    return std::unexpected(orlavo::general_failure(fmt::format("of version {}, not {}", version->dump(), kSettingsVersion)));
  }
  RememberedSettings settings;
  // From here on nothing fails: each section is read on its own, and a missing or bad one leaves
  // its default without affecting the others.
  if (const auto folders = file.find("folders"); folders != file.end()) {
    settings.open_folder = folder_from(*folders, "open");
    settings.save_folder = folder_from(*folders, "save");
  }
  if (const auto window = file.find("window"); window != file.end()) {
    settings.page_area = page_area_from(*window, limits);
  }
  if (const auto choices = file.find("choices"); choices != file.end() && acceptable_choices(*choices)) {
    settings.choices = *choices;
  }
  if (const auto source = file.find("source_limits"); source != file.end() && source->is_object()) {
    settings.source_limits = {limit_from(*source, "max_pixels"), limit_from(*source, "max_source_memory")};
  }
  return settings;
}

// Unset values are left out rather than written as null, while "folders" and "choices" are written
// even when empty. The notice is not written. Keys in an old file that RememberedSettings has no
// field for are lost at the next write, since the file is built from the struct alone.
nlohmann::json settings_to_json(const RememberedSettings& settings) {
  nlohmann::json file = {{"version", kSettingsVersion}};
  nlohmann::json folders = nlohmann::json::object();
  if (settings.open_folder) {
    folders["open"] = *settings.open_folder;
  }
  if (settings.save_folder) {
    folders["save"] = *settings.save_folder;
  }
  file["folders"] = std::move(folders);
  if (settings.page_area) {
    file["window"] = {{"width", settings.page_area->width}, {"height", settings.page_area->height}};
  }
  file["choices"] = settings.choices;
  nlohmann::json source = nlohmann::json::object();
  if (settings.source_limits.max_pixels) {
    source["max_pixels"] = *settings.source_limits.max_pixels;
  }
  if (settings.source_limits.max_source_bytes) {
    source["max_source_memory"] = *settings.source_limits.max_source_bytes;
  }
  if (!source.empty()) {
    file["source_limits"] = std::move(source);
  }
  return file;
}

// The checks run from cheap to costly, each protecting the next: size before the file is read into
// memory, nesting before it is parsed, and shape last.
RememberedSettings read_settings_file(const std::filesystem::path& path, const PageAreaLimits& limits) {
  std::error_code error;
  // A path that cannot be examined also counts as missing here: the defaults are used and nothing
  // is renamed.
  if (!std::filesystem::exists(path, error)) {
    return {};
  }
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > kMaxSettingsFileBytes) {
    return defaults_after(set_aside(path, error ? "not a readable file" : "far too large"));
  }
  std::ifstream stream(path, std::ios::binary);
  // A file that cannot be opened is left where it is, since its content is not known to be
  // damaged. The caller gets no notice, only the log line.
  if (!stream) {
    orlavo::log(orlavo::LogLevel::Warn, kSettingsLogTarget,
                fmt::format("The settings file {} could not be read; the defaults are used", path.string()));
    return {};
  }
  const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  // The file holds the choices one level down; anything deeper is not ours.
  if (json_nesting_depth(text) > static_cast<std::size_t>(kMaxChoicesDepth) + 1) {
    return defaults_after(set_aside(path, fmt::format("nested deeper than {} levels", kMaxChoicesDepth + 1)));
  }
  // With exceptions off, a syntax error comes back as a discarded value, tested next.
  const nlohmann::json file = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (file.is_discarded()) {
    return defaults_after(set_aside(path, "not JSON"));
  }
  auto settings = settings_from_json(file, limits);
  if (!settings) {
    return defaults_after(set_aside(path, settings.error().message));
  }
  return std::move(*settings);
}

orlavo::Result<void> write_settings_file(const std::filesystem::path& path, const RememberedSettings& settings) {
  std::error_code error;
  // An existing folder is not an error, so this can run before every write.
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) {
    return std::unexpected(orlavo::io_failure(error.value()));
  }
  const std::string text = settings_to_json(settings).dump(2) + "\n";
  auto file = bleed::AtomicFile::create(path.string());
  if (!file) {
    return std::unexpected(orlavo::io_failure(file.error()));
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (auto written = file->write({bytes, text.size()}); !written) {
    return std::unexpected(orlavo::io_failure(written.error()));
  }
  // The new text takes the old file's place only here; the failures above return before that step.
  if (auto committed = file->commit(); !committed) {
    return std::unexpected(orlavo::io_failure(committed.error()));
  }
  return {};
}

// The initializers depend on the order in which the header declares the members: settings_ is read
// using path_ and limits_, so both must stay declared before it. The parameter `path` has been
// moved from by then, hence *path_.
SettingsStore::SettingsStore(std::filesystem::path path, PageAreaLimits limits)
    : path_(std::move(path)), limits_(limits), settings_(read_settings_file(*path_, limits_)) {}

// Leaving path_ empty is what makes write_locked succeed without writing.
SettingsStore::SettingsStore(PageAreaLimits limits) : limits_(limits) {}

// This getter and those below return copies made under the lock, so a caller's value stays valid
// while another thread changes the settings.
std::optional<std::string> SettingsStore::open_folder() const {
  std::lock_guard lock(mutex_);
  return settings_.open_folder;
}

std::optional<std::string> SettingsStore::save_folder() const {
  std::lock_guard lock(mutex_);
  return settings_.save_folder;
}

std::optional<PageAreaSize> SettingsStore::page_area() const {
  std::lock_guard lock(mutex_);
  return settings_.page_area;
}

nlohmann::json SettingsStore::choices() const {
  std::lock_guard lock(mutex_);
  return settings_.choices;
}

std::optional<std::string> SettingsStore::take_set_aside_notice() {
  std::lock_guard lock(mutex_);
  // Reading and clearing happen under one lock, so only one of several threads asking at once gets
  // the notice.
  return std::exchange(settings_.set_aside_notice, std::nullopt);
}

orlavo::Result<void> SettingsStore::remember_open_folder_of(const std::string& chosen_file) {
  const nlohmann::json folder = std::filesystem::path(chosen_file).parent_path().string();
  // A bare file name has an empty parent path and ends here as a success with nothing remembered.
  // The check looks at the disk, so it is done before taking the lock.
  if (!acceptable_folder(folder)) {
    return {};
  }
  std::lock_guard lock(mutex_);
  // Choosing again from the same folder does not rewrite the file.
  if (settings_.open_folder == folder.get<std::string>()) {
    return {};
  }
  settings_.open_folder = folder.get<std::string>();
  return write_locked();
}

orlavo::Result<void> SettingsStore::remember_save_folder_of(const std::string& chosen_file) {
  const nlohmann::json folder = std::filesystem::path(chosen_file).parent_path().string();
  if (!acceptable_folder(folder)) {
    return {};
  }
  std::lock_guard lock(mutex_);
  // The save folder is compared and kept apart from the open folder, so saving never moves where
  // the open dialog starts.
  if (settings_.save_folder == folder.get<std::string>()) {
    return {};
  }
  settings_.save_folder = folder.get<std::string>();
  return write_locked();
}

orlavo::Result<void> SettingsStore::remember_page_area(PageAreaSize size) {
  // limits_ is set at construction and not changed afterwards, so it is read without the lock. A
  // size outside it is skipped and answered as a success.
  if (!within(size, limits_)) {
    return {};
  }
  std::lock_guard lock(mutex_);
  if (settings_.page_area == size) {
    return {};
  }
  settings_.page_area = size;
  return write_locked();
}

orlavo::Result<void> SettingsStore::remember_choices(nlohmann::json choices) {
  // Unlike a folder or a size, bad choices are answered with a failure, so the caller learns they
  // were not kept.
  if (!acceptable_choices(choices)) {
    return std::unexpected(orlavo::general_failure(
        fmt::format("The choices to remember must be an object of at most {} bytes", kMaxChoicesBytes)));
  }
  std::lock_guard lock(mutex_);
  if (settings_.choices == choices) {
    return {};
  }
  // The copy changes before the write, so choices that could not be written now still go out with
  // the next change of any setting.
  settings_.choices = std::move(choices);
  return write_locked();
}

SourceLimitSettings SettingsStore::source_limits() const {
  std::lock_guard lock(mutex_);
  return settings_.source_limits;
}

orlavo::Result<void> SettingsStore::remember_source_limits(const SourceLimitSettings& limits) {
  std::lock_guard lock(mutex_);
  if (settings_.source_limits == limits) {
    return {};
  }
  // Both limits are replaced together; one that is absent in `limits` goes back to the built-in
  // value.
  settings_.source_limits = limits;
  return write_locked();
}

// The caller must already hold mutex_, which is not recursive and so is not taken here. Holding it
// through the write keeps writes in the order of the changes, so an older state cannot land on top
// of a newer one.
orlavo::Result<void> SettingsStore::write_locked() {
  if (!path_) {
    return {};
  }
  auto written = write_settings_file(*path_, settings_);
  if (!written) {
    orlavo::log(orlavo::LogLevel::Warn, kSettingsLogTarget,
                fmt::format("The settings could not be saved to {}: {}", path_->string(), written.error().message));
    // The failure's kind is passed on unchanged, but the path appears only in the log, not in the
    // message for the caller.
    return std::unexpected(orlavo::Failure{written.error().kind,
                                           fmt::format("The settings could not be saved: {}", written.error().message)});
  }
  return {};
}

}  // namespace orlavo::shell
