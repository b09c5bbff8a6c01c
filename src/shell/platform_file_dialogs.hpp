#pragma once
// The commands' open and save dialogs, shown by the platform on its event
// thread while the calling worker (or the save lane) waits for the answer.

#include <memory>
#include <mutex>
#include <vector>

#include "bridge/file_dialogs.hpp"
#include "shell/platform.hpp"

namespace orlavo::shell {

class PlatformFileDialogs final : public bridge::FileDialogs {
 public:
  explicit PlatformFileDialogs(Platform& platform) : platform_(platform) {}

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
  std::mutex mutex_;
  bool abandoned_ = false;
  std::vector<std::weak_ptr<Waiting>> waiting_;
};

}  // namespace orlavo::shell
