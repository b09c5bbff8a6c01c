#pragma once
// Which shell facilities the page may call, fixed at build time. A facility
// operation F|O is called as "plugin:F|O"; the application's own commands are
// not in this table and are never checked.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orlavo::bridge {

enum class PermissionScope {
  OpenerAddresses,  // the product's web page and its two sections
  OpenerPaths,      // image files by extension
  FileSystem,       // plugin-wide scope of every "fs" operation
  FileSystemRead,   // the extra entry of the "fs" read operations
};

// Operations of one facility granted together, to the windows listed.
struct PermissionGrant {
  std::string_view facility;
  std::span<const std::string_view> operations;
  std::span<const std::string_view> windows;
  std::optional<PermissionScope> scope;
};

std::span<const PermissionGrant> permission_grants();

// Every granted bridge name ("plugin:log|log", ...), each once, in table order.
std::vector<std::string> granted_operation_names();

struct Caller {
  std::string_view window_label;
  std::string_view origin;
};

// The scopes the operation must apply: those of every matching entry, then the
// facility-wide one.
struct Permission {
  std::vector<PermissionScope> scopes;
};

// Nothing when no entry grants `operation` to the caller's window, or the page
// is not of the program's own origin.
std::optional<Permission> check_permission(std::string_view operation, const Caller& caller);

// "Command " + operation + " not allowed by ACL".
std::string acl_refusal(std::string_view operation);

// Allowed and denied values of a path scope, with the shell's path variables
// ("$DOCUMENT", "$PICTURE", "$HOME") unexpanded.
struct PathScope {
  std::span<const std::string_view> allowed;
  std::span<const std::string_view> denied;
};
PathScope file_system_scope();
PathScope file_system_read_scope();

}  // namespace orlavo::bridge
