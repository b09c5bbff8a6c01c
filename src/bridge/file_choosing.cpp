#include "bridge/file_choosing.hpp"

#include "bridge/commands.hpp"

namespace orlavo::bridge {

Answer select_file(const ArgumentReader&, FileDialogs& dialogs) {
  const auto path = dialogs.choose_file_to_open(kOpenImageFilter);
  if (!path) {
    return failure_answer(orlavo::user_cancelled());
  }
  return text_answer(*path);
}

orlavo::Result<std::string> choose_destination(FileDialogs& dialogs) {
  auto path = dialogs.choose_file_to_save(kSaveImageFilter);
  if (!path) {
    return std::unexpected(orlavo::user_cancelled());
  }
  return std::move(*path);
}

}  // namespace orlavo::bridge
