#include "shell/platform_file_dialogs.hpp"

#include <future>

namespace orlavo::shell {

std::optional<std::string> PlatformFileDialogs::choose_file_to_open(const bridge::FileFilter& filter) {
  return choose(FileDialogKind::Open, filter);
}

std::optional<std::string> PlatformFileDialogs::choose_file_to_save(const bridge::FileFilter& filter) {
  return choose(FileDialogKind::Save, filter);
}

std::optional<std::string> PlatformFileDialogs::choose(FileDialogKind kind, const bridge::FileFilter& filter) {
  FileDialogRequest request{kind, std::string(filter.name), {}};
  for (const std::string_view extension : filter.extensions) {
    request.extensions.emplace_back(extension);
  }
  std::promise<std::optional<std::string>> chosen;
  auto answer = chosen.get_future();
  platform_.run_on_event_thread([this, request = std::move(request), &chosen]() mutable {
    platform_.show_file_dialog(std::move(request),
                               [&chosen](std::optional<std::string> path) { chosen.set_value(std::move(path)); });
  });
  return answer.get();
}

}  // namespace orlavo::shell
