#pragma once
// The commands' open and save dialogs, shown by the platform on its event
// thread while the calling worker (or the save lane) waits for the answer.

#include <memory>
#include <mutex>
#include <vector>

#include "bridge/file_dialogs.hpp"
#include "shell/platform.hpp"
#include "shell/settings_file.hpp"

namespace orlavo::shell {

class PlatformFileDialogs final : public bridge::FileDialogs {
 public:
  // With `settings`, the open and save dialogs start in the folders they were
  // last left in (a save without one starts beside the source), and a chosen
  // file's folder is remembered for the next time.
  explicit PlatformFileDialogs(Platform& platform, SettingsStore* settings = nullptr)
      : platform_(platform), settings_(settings) {}

  std::optional<std::string> choose_file_to_open(const bridge::OpenDialog& dialog) override;
  std::optional<std::string> choose_file_to_save(const bridge::SaveDialog& dialog) override;

  // Once the event loop has ended no dialog will ever answer: every caller
  // still waiting, and every later one, is answered "nothing chosen" (the
  // command then answers userCancelled and ends).
  void abandon();

 private:
  struct Waiting;
  std::optional<std::string> choose(FileDialogRequest request);

  Platform& platform_;
  SettingsStore* settings_;
  std::mutex mutex_;
  bool abandoned_ = false;
  std::vector<std::weak_ptr<Waiting>> waiting_;
};

}  // namespace orlavo::shell
