/*
 * Pins which operations the page may call, from which caller and with which scopes. The granted
 * names are checked by total, by facility and one by one, then near misses of name and caller must
 * be refused. The last tests read the scopes a grant carries and the folder patterns of the two
 * file system scopes. Adding or removing a grant means changing both the total and its facility's
 * count here.
 */
#include "bridge/policy/permission_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "bridge/policy/web_settings.hpp"

namespace orlavo::bridge {
namespace {

const Caller kMainPage{"main", kPageOrigin};

// The 117 of the first window, then "Show in Folder" (the opener's
// reveal_item_in_dir), the desktop's recent files, and the page's remembered
// choices (settings load and save) and the source limits (settings limits and set_limits).
TEST(PermissionTable, GrantsExactly123OperationsToTheMainWindow) {
  const auto names = granted_operation_names();
  EXPECT_EQ(names.size(), 123u);
  // A set drops duplicates, so equal sizes prove that no name is listed twice.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  for (const auto& name : names) {
    EXPECT_TRUE(check_permission(name, kMainPage)) << name;
  }
}

TEST(PermissionTable, CountsPerFacility) {
  std::map<std::string, std::size_t> per_facility;
  for (const auto& name : granted_operation_names()) {
    // Skips the 7 characters of "plugin:" and stops before the bar: in plugin:log|log the bar is
    // at 10, so 3 characters are taken, giving log.
    const auto facility = name.substr(7, name.find('|') - 7);
    ++per_facility[facility];
  }
  // These add up to the 123 above; comparing whole maps also catches a facility that appears or
  // vanishes.
  const std::map<std::string, std::size_t> expected = {
      {"app", 4},  {"dialog", 5}, {"event", 4}, {"fs", 24},       {"image", 5},  {"log", 1},     {"menu", 22},
      {"opener", 3}, {"path", 8}, {"recent", 1}, {"resources", 1}, {"settings", 4}, {"tray", 11}, {"webview", 4}, {"window", 26}};
  EXPECT_EQ(per_facility, expected);
}

TEST(PermissionTable, RefusesWhatIsNotGranted) {
  // Several entries are misspellings of the granted plugin:log|log, with another case, a trailing
  // space, a missing half or no prefix, so names have to match exactly.
  const char* refused[] = {
      "plugin:window|set_title",       "plugin:window|close",          "plugin:window|set_size",
      "plugin:window|set_decorations", "plugin:window|start_dragging", "plugin:webview|set_webview_size",
      "plugin:recent|clear",           "plugin:settings|remove",    "plugin:shell|execute",      "plugin:http|fetch",
      "plugin:log|Log",                "plugin:log|log ",              "plugin:log",
      "plugin:|log",                   "log|log",                      "get_image_dimensions",
  };
  for (const auto* name : refused) {
    EXPECT_FALSE(check_permission(name, kMainPage)) << name;
  }
  EXPECT_EQ(acl_refusal("plugin:window|set_title"), "Command plugin:window|set_title not allowed by ACL");
}

TEST(PermissionTable, GrantsOnlyToTheMainWindowOfTheProgramsOwnOrigin) {
  const Caller others[] = {
      {"second", kPageOrigin},
      {"Main", kPageOrigin},
      {"", kPageOrigin},
      {"main", "https://orlavo.app"},
      {"main", "http://localhost"},
      {"main", ""},
  };
  for (const auto& caller : others) {
    // The main page is granted this operation, so the refusal can only come from the label or the
    // origin, one of which differs in each case.
    EXPECT_FALSE(check_permission("plugin:log|log", caller)) << caller.window_label << " " << caller.origin;
  }
}

TEST(PermissionTable, HandsTheOperationItsScopes) {
  using enum PermissionScope;
  EXPECT_TRUE(check_permission("plugin:log|log", kMainPage)->scopes.empty());
  EXPECT_EQ(check_permission("plugin:opener|open_url", kMainPage)->scopes, std::vector{OpenerAddresses});
  EXPECT_EQ(check_permission("plugin:opener|open_path", kMainPage)->scopes, std::vector{OpenerPaths});
  EXPECT_EQ(check_permission("plugin:fs|write_file", kMainPage)->scopes, std::vector{FileSystem});
  // Vectors compare in order, so the read scope has to come before the general one.
  EXPECT_EQ(check_permission("plugin:fs|read_file", kMainPage)->scopes, (std::vector{FileSystemRead, FileSystem}));
}

TEST(PermissionTable, FileSystemScopesAreTheDocumentAndPictureFolders) {
  const auto scope = file_system_scope();
  // Patterns are compared in order and as written, with names such as $DOCUMENT still unexpanded.
  EXPECT_EQ(std::vector<std::string_view>(scope.allowed.begin(), scope.allowed.end()),
            (std::vector<std::string_view>{"$DOCUMENT", "$DOCUMENT/*", "$DOCUMENT/**", "$PICTURE", "$PICTURE/*",
                                           "$PICTURE/**", "$HOME/Documents/*"}));
  EXPECT_TRUE(scope.denied.empty());
  const auto read = file_system_read_scope();
  EXPECT_EQ(std::vector<std::string_view>(read.allowed.begin(), read.allowed.end()),
            (std::vector<std::string_view>{"$HOME/Documents/*", "$PICTURE/*"}));
}

}  // namespace
}  // namespace orlavo::bridge
