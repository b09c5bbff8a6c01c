#pragma once
// The window's side of the facilities the page calls besides its commands:
// message, ask and confirm dialogs, events, the application menu and the
// opener's hand-over to the system. The bridge has checked the permission
// table and the opener's scope before any of this runs.

#include <cstdint>
#include <functional>
#include <string_view>
#include <map>
#include <vector>

#include "bridge/argument_reader.hpp"
#include "bridge/window_facilities.hpp"
#include "shell/platform.hpp"
#include "shell/settings_file.hpp"

namespace orlavo::shell {

class WindowFacilityHost final : public bridge::WindowFacilities {
 public:
  // `settings`: where the page's choices are remembered; without one the page
  // reads back nothing and its choices are kept for nobody.
  WindowFacilityHost(Platform& platform, std::string window_label, SettingsStore* settings = nullptr)
      : platform_(platform), window_label_(std::move(window_label)), settings_(settings) {}

  void run(std::string_view operation, const nlohmann::json& arguments, bridge::FacilityAnswer answer) override;
  void open_address(const std::string& address, bridge::FacilityAnswer answer) override;
  void open_file(const std::string& path, bridge::FacilityAnswer answer) override;
  void send_event(std::string_view name, const nlohmann::json& payload) override;

  // Told, on the event thread, of every event the page subscribes to, after
  // the subscription has been answered.
  void when_page_listens(std::move_only_function<void(std::string_view)> told) { page_listens_ = std::move(told); }

 private:
  // On the event thread.
  void run_here(const std::string& operation, const bridge::ArgumentReader& arguments, bridge::FacilityAnswer answer);
  void show_message(const std::string& operation, const bridge::ArgumentReader& arguments,
                    bridge::FacilityAnswer answer);
  void show_in_folder(const bridge::ArgumentReader& arguments, bridge::FacilityAnswer answer);
  void add_recent(const bridge::ArgumentReader& arguments, bridge::FacilityAnswer answer);
  void load_settings(bridge::FacilityAnswer answer);
  void save_settings(const bridge::ArgumentReader& arguments, bridge::FacilityAnswer answer);
  void set_source_limits(const bridge::ArgumentReader& arguments, bridge::FacilityAnswer answer);
  void emit(const std::string& operation, const bridge::ArgumentReader& arguments, bridge::FacilityAnswer answer);
  void new_menu(const nlohmann::json& arguments, bridge::FacilityAnswer answer);
  void install_menu(const bridge::ArgumentReader& arguments, bridge::FacilityAnswer answer);

  Platform& platform_;
  std::string window_label_;
  SettingsStore* settings_;
  // Menus made by "menu|new", by resource id; touched on the event thread only.
  std::map<std::uint32_t, std::vector<MenuEntry>> menus_;
  std::uint32_t next_menu_id_ = 1;
  std::move_only_function<void(std::string_view)> page_listens_;
};

}  // namespace orlavo::shell
