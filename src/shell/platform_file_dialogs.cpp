#include "shell/platform_file_dialogs.hpp"

#include <future>

namespace orlavo::shell {

namespace {

FileDialogRequest request_for(FileDialogKind kind, std::string_view title, const bridge::FileFilter& filter) {
  FileDialogRequest request{kind, std::string(title), std::string(filter.name), {}, {}, {}};
  for (const std::string_view extension : filter.extensions) {
    request.extensions.emplace_back(extension);
  }
  return request;
}

}  // namespace

std::optional<std::string> PlatformFileDialogs::choose_file_to_open(const bridge::OpenDialog& dialog) {
  return choose(request_for(FileDialogKind::Open, dialog.title, dialog.filter));
}

std::optional<std::string> PlatformFileDialogs::choose_file_to_save(const bridge::SaveDialog& dialog) {
  FileDialogRequest request = request_for(FileDialogKind::Save, dialog.title, dialog.filter);
  request.folder = dialog.folder;
  request.name = dialog.name;
  return choose(std::move(request));
}

std::optional<std::string> PlatformFileDialogs::choose(FileDialogRequest request) {
  std::promise<std::optional<std::string>> chosen;
  auto answer = chosen.get_future();
  platform_.run_on_event_thread([this, request = std::move(request), &chosen]() mutable {
    platform_.show_file_dialog(std::move(request),
                               [&chosen](std::optional<std::string> path) { chosen.set_value(std::move(path)); });
  });
  return answer.get();
}

}  // namespace orlavo::shell
