/*
 * Decides which shell operations a caller may run and hands out the path patterns for file access.
 * check_permission splits the name into facility and operation, requires the page's origin, then
 * goes through the whole grant table, gathering the scopes of the matching rows. What comes back
 * is either nothing, meaning refusal, or a permission listing those scopes. The tables are
 * constants, so the functions share no changing state and need no order of calls.
 */
#include "bridge/policy/permission_table.hpp"

#include <algorithm>

#include "bridge/policy/web_settings.hpp"

namespace orlavo::bridge {

namespace {

// Compared with the caller's window label by exact match, so a grant using this list applies to no
// other window.
constexpr std::string_view kMainWindowOnly[] = {kMainWindowLabel};

constexpr std::string_view kApp[] = {"identifier", "name", "version", "shell_version"};
constexpr std::string_view kDialog[] = {"ask", "confirm", "message", "open", "save"};
constexpr std::string_view kEvent[] = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::string_view kFs[] = {
    "copy_file", "create",     "exists",    "fstat",          "ftruncate",
    "lstat",     "mkdir",      "open",      "read",           "read_dir",
    "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove",
    "rename",    "seek",       "stat",      "truncate",       "unwatch",
    "watch",     "write",      "write_file", "write_text_file"};
// Each of these is in kFs as well, so a file read matches two grants; the second is there to add
// the read scope.
constexpr std::string_view kFsRead[] = {"read",           "read_dir",             "read_file",
                                        "read_text_file", "read_text_file_lines", "read_text_file_lines_next"};
constexpr std::string_view kImage[] = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::string_view kLog[] = {"log"};
constexpr std::string_view kMenu[] = {
    "append",      "create_default",    "get",          "insert",
    "is_checked",  "is_enabled",        "items",        "new",
    "popup",       "prepend",           "remove",       "remove_at",
    "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
    "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
    "set_text",    "text"};
// The saved file, shown in its folder, is inside the same scope as the file opened.
constexpr std::string_view kOpenerPath[] = {"open_path", "reveal_item_in_dir"};
// Kept apart from the path operations because a grant holds at most one scope, and addresses have
// their own.
constexpr std::string_view kOpenerUrl[] = {"open_url"};
// Files the page has opened or saved, for the desktop's recent files.
constexpr std::string_view kRecent[] = {"add"};
constexpr std::string_view kPath[] = {"basename",  "dirname", "extname", "is_absolute",
                                      "join",      "normalize", "resolve", "resolve_directory"};
// The page's own choices and the source limits, remembered between runs in the user's settings file.
constexpr std::string_view kSettings[] = {"load", "save", "limits", "set_limits"};
constexpr std::string_view kResources[] = {"close"};
constexpr std::string_view kTray[] = {"get_by_id",   "new",      "remove_by_id", "set_icon",
                                      "set_icon_as_template", "set_menu", "set_show_menu_on_left_click",
                                      "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"};
constexpr std::string_view kWebview[] = {"get_all_webviews", "internal_toggle_devtools", "webview_position",
                                         "webview_size"};
// Queries only: of the operations that change the window, just the maximize toggle.
constexpr std::string_view kWindow[] = {
    "available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position",
    "inner_size",         "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated",
    "is_enabled",         "is_focused",      "is_fullscreen",   "is_maximizable", "is_maximized",
    "is_minimizable",     "is_minimized",    "is_resizable",    "is_visible",     "monitor_from_point",
    "outer_position",     "outer_size",      "primary_monitor", "scale_factor",   "theme",
    "title"};

// An operation is allowed as soon as one row matches; std::nullopt means that the row adds no
// scope, not that it refuses. A facility may have several rows, as fs and opener do, when its
// operations need different scopes. A new operation has to be in a list named here to be granted.
constexpr PermissionGrant kGrants[] = {
    {"app", kApp, kMainWindowOnly, std::nullopt},
    {"dialog", kDialog, kMainWindowOnly, std::nullopt},
    {"event", kEvent, kMainWindowOnly, std::nullopt},
    {"fs", kFs, kMainWindowOnly, std::nullopt},
    {"fs", kFsRead, kMainWindowOnly, PermissionScope::FileSystemRead},
    {"image", kImage, kMainWindowOnly, std::nullopt},
    {"log", kLog, kMainWindowOnly, std::nullopt},
    {"menu", kMenu, kMainWindowOnly, std::nullopt},
    {"opener", kOpenerPath, kMainWindowOnly, PermissionScope::OpenerPaths},
    {"opener", kOpenerUrl, kMainWindowOnly, PermissionScope::OpenerAddresses},
    {"path", kPath, kMainWindowOnly, std::nullopt},
    {"recent", kRecent, kMainWindowOnly, std::nullopt},
    {"resources", kResources, kMainWindowOnly, std::nullopt},
    {"settings", kSettings, kMainWindowOnly, std::nullopt},
    {"tray", kTray, kMainWindowOnly, std::nullopt},
    {"webview", kWebview, kMainWindowOnly, std::nullopt},
    {"window", kWindow, kMainWindowOnly, std::nullopt},
};

constexpr std::string_view kFileSystemAllowed[] = {"$DOCUMENT", "$DOCUMENT/*", "$DOCUMENT/**", "$PICTURE",
                                                   "$PICTURE/*", "$PICTURE/**", "$HOME/Documents/*"};
constexpr std::string_view kFileSystemReadAllowed[] = {"$HOME/Documents/*", "$PICTURE/*"};

constexpr std::string_view kPluginPrefix = "plugin:";

// Both parts are views into the name that was split, so they are valid only as long as its
// characters are.
struct OperationName {
  std::string_view facility;
  std::string_view operation;
};

std::optional<OperationName> split_operation_name(std::string_view name) {
  if (!name.starts_with(kPluginPrefix)) {
    return std::nullopt;
  }
  name.remove_prefix(kPluginPrefix.size());
  // The first bar divides the name: "plugin:fs|read" gives "fs" and "read", while "plugin:fs" has
  // no bar and gives nothing. Empty parts pass here and fail later, as no grant lists them.
  const auto bar = name.find('|');
  if (bar == std::string_view::npos) {
    return std::nullopt;
  }
  return OperationName{name.substr(0, bar), name.substr(bar + 1)};
}

bool contains(std::span<const std::string_view> list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

}  // namespace

std::span<const PermissionGrant> permission_grants() { return kGrants; }

std::vector<std::string> granted_operation_names() {
  std::vector<std::string> names;
  for (const auto& grant : kGrants) {
    for (const auto operation : grant.operations) {
      std::string name = std::string(kPluginPrefix) + std::string(grant.facility) + "|" + std::string(operation);
      // The fs reads stand in two grants but are listed once. The linear search lets the names
      // keep the table's order.
      if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(std::move(name));
      }
    }
  }
  return names;
}

// For "plugin:fs|read" from the main window the scopes are FileSystemRead, then FileSystem; for
// "plugin:fs|write" just FileSystem. For "plugin:app|name" the result is a permission with no
// scopes, which is not the same as nothing.
std::optional<Permission> check_permission(std::string_view operation, const Caller& caller) {
  const auto name = split_operation_name(operation);
  if (!name || caller.origin != kPageOrigin) {
    return std::nullopt;
  }
  bool granted = false;
  Permission permission;
  // No early exit at the first match: a later row may add a scope, as the second fs row does.
  for (const auto& grant : kGrants) {
    if (grant.facility == name->facility && contains(grant.operations, name->operation) &&
        contains(grant.windows, caller.window_label)) {
      granted = true;
      if (grant.scope) {
        permission.scopes.push_back(*grant.scope);
      }
    }
  }
  if (!granted) {
    return std::nullopt;
  }
  // Added here because the first fs row names no scope, so no granted file operation comes back
  // without this one.
  if (name->facility == "fs") {
    permission.scopes.push_back(PermissionScope::FileSystem);
  }
  return permission;
}

// The name is repeated as it came, even when it is malformed.
std::string acl_refusal(std::string_view operation) {
  return "Command " + std::string(operation) + " not allowed by ACL";
}

PathScope file_system_scope() { return {kFileSystemAllowed, {}}; }
PathScope file_system_read_scope() { return {kFileSystemReadAllowed, {}}; }

}  // namespace orlavo::bridge
