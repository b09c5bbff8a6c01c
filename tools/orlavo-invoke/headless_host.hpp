#pragma once
// What orlavo-invoke offers in place of a window: dialogs answered by its flags,
// and facilities that fail because there is no window to show them in.

#include <optional>
#include <string>

#include "bridge/file_dialogs.hpp"
#include "bridge/window_facilities.hpp"

namespace orlavo::invoke {

class FlagDialogs final : public bridge::FileDialogs {
 public:
  FlagDialogs(std::optional<std::string> open_path, std::optional<std::string> save_path)
      : open_path_(std::move(open_path)), save_path_(std::move(save_path)) {}

  std::optional<std::string> choose_file_to_open(const bridge::OpenDialog&) override { return open_path_; }
  std::optional<std::string> choose_file_to_save(const bridge::SaveDialog&) override { return save_path_; }

 private:
  std::optional<std::string> open_path_;
  std::optional<std::string> save_path_;
};

class WindowlessFacilities final : public bridge::WindowFacilities {
 public:
  void run(std::string_view operation, const nlohmann::json& arguments, bridge::FacilityAnswer answer) override;
  void open_address(const std::string& address, bridge::FacilityAnswer answer) override;
  void open_file(const std::string& path, bridge::FacilityAnswer answer) override;
};

}  // namespace orlavo::invoke
