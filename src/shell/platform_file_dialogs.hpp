#pragma once
// The commands' open and save dialogs, shown by the platform on its event
// thread while the calling worker (or the save lane) waits for the answer.

#include "bridge/file_dialogs.hpp"
#include "shell/platform.hpp"

namespace orlavo::shell {

class PlatformFileDialogs final : public bridge::FileDialogs {
 public:
  explicit PlatformFileDialogs(Platform& platform) : platform_(platform) {}

  std::optional<std::string> choose_file_to_open(const bridge::OpenDialog& dialog) override;
  std::optional<std::string> choose_file_to_save(const bridge::SaveDialog& dialog) override;

 private:
  std::optional<std::string> choose(FileDialogRequest request);

  Platform& platform_;
};

}  // namespace orlavo::shell
