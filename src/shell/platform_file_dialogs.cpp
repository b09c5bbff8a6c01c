/*
 * Builds a FileDialogRequest from the bridge's dialog, hands it to the platform's event thread and
 * blocks the calling thread until an answer comes. Both public choose methods set up the request
 * and its start folder, then go through choose(), which registers a Waiting that the dialog's
 * callback and abandon() can both answer. mutex_ guards abandoned_ and waiting_ together, so a
 * caller either registers in time for abandon() to answer it or sees the flag and leaves at once.
 */
#include "shell/platform_file_dialogs.hpp"

#include <future>
#include <mutex>

namespace orlavo::shell {

namespace {

FileDialogRequest request_for(FileDialogKind kind, std::string_view title,
                              const std::vector<bridge::FileFilter>& filters) {
  FileDialogRequest request{kind, std::string(title), {}, {}, {}};
  for (const bridge::FileFilter& filter : filters) {
    FileDialogFilter& own = request.filters.emplace_back(FileDialogFilter{std::string(filter.name), {}});
    if (!filter.note.empty()) {
      own.name += " (" + std::string(filter.note) + ")";
    }
    own.extensions.assign(filter.extensions.begin(), filter.extensions.end());
  }
  return request;
}

}  // namespace

std::optional<std::string> PlatformFileDialogs::choose_file_to_open(const bridge::OpenDialog& dialog) {
  FileDialogRequest request = request_for(FileDialogKind::Open, dialog.title, dialog.filters);
  // A dialog that does not remember its folder neither reads the store before showing nor updates
  // it afterwards.
  SettingsStore* settings = dialog.remembers_folder ? settings_ : nullptr;
  if (settings) {
    request.folder = settings->open_folder().value_or("");
  }
  auto chosen = choose(std::move(request));
  if (chosen && settings) {
    (void)settings->remember_open_folder_of(*chosen);  // a failed write is logged; the choice stands
  }
  return chosen;
}

std::optional<std::string> PlatformFileDialogs::choose_file_to_save(const bridge::SaveDialog& dialog) {
  FileDialogRequest request = request_for(FileDialogKind::Save, dialog.title, dialog.filters);
  request.folder = dialog.folder;
  if (settings_) {
    // A remembered folder wins over dialog.folder, which is only the fallback.
    if (auto remembered = settings_->save_folder()) {
      request.folder = std::move(*remembered);
    }
  }
  request.name = dialog.name;
  auto chosen = choose(std::move(request));
  if (chosen && settings_) {
    (void)settings_->remember_save_folder_of(*chosen);
  }
  return chosen;
}

// One caller's wait: answered once, by the dialog or by abandon(), whichever comes first.
struct PlatformFileDialogs::Waiting {
  std::promise<std::optional<std::string>> chosen;
  std::once_flag answered;

  void answer(std::optional<std::string> path) {
    // A promise throws when set twice, so the later of two answers has to be dropped here.
    std::call_once(answered, [&] { chosen.set_value(std::move(path)); });
  }
};

std::optional<std::string> PlatformFileDialogs::choose(FileDialogRequest request) {
  auto waiting = std::make_shared<Waiting>();
  auto answer = waiting->chosen.get_future();
  {
    std::lock_guard lock(mutex_);
    if (abandoned_) {
      return std::nullopt;
    }
    // Entries of calls that have returned expire; clearing them at each new call keeps the list
    // from growing.
    std::erase_if(waiting_, [](const std::weak_ptr<Waiting>& other) { return other.expired(); });
    waiting_.push_back(waiting);
  }
  // The callback shares ownership of the Waiting, so a dialog that answers after abandon() still
  // finds a live object.
  platform_.run_on_event_thread([this, request = std::move(request), waiting]() mutable {
    platform_.show_file_dialog(std::move(request),
                               [waiting](std::optional<std::string> path) { waiting->answer(std::move(path)); });
  });
  return answer.get();
}

void PlatformFileDialogs::abandon() {
  std::lock_guard lock(mutex_);
  abandoned_ = true;
  for (const std::weak_ptr<Waiting>& weak : waiting_) {
    if (const auto waiting = weak.lock()) {
      waiting->answer(std::nullopt);
    }
  }
  waiting_.clear();
}

}  // namespace orlavo::shell
