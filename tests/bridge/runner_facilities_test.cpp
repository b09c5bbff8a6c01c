// Facility calls and select_file through the real runner: the page's log
// records, the permission check, and what needs a window.

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "bridge/invoke_runner.hpp"
#include "bridge/policy/permission_table.hpp"
#include "bridge/policy/web_settings.hpp"
#include "support/temp_dir.hpp"

namespace orlavo::test {
namespace {

// Each level gets a run of its own, so the whole of its log must be one record. With no location
// given, the target is plain "webview". For level 4 the arguments are {"level":4,"message":"m"}
// and the record must say WARN.
TEST(RunnerFacilities, PageLogRecordsAtEveryLevel) {
  const std::pair<int, std::string> levels[] = {{1, "TRACE"}, {2, "DEBUG"}, {3, "INFO"}, {4, "WARN"}, {5, "ERROR"}};
  for (const auto& [number, name] : levels) {
    const auto result = run_invoke({"plugin:log|log", R"({"level":)" + std::to_string(number) + R"(,"message":"m"})"});
    EXPECT_EQ(result.out, "{\"ok\":null}\n");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(log_lines(result.err), (std::vector<LogLine>{{"webview", name, "m"}}));
  }
}

TEST(RunnerFacilities, PageLogTargetAndOptionalMembers) {
  // Of the optional members only location shows in the record, joined to "webview" with a colon to
  // form the target. The members file, line and keyValues are accepted but leave no trace, and
  // brackets and braces in the message come through unchanged.
  const auto result = run_invoke({"plugin:log|log",
                                  R"({"level":3,"message":"starting Uint8ClampedArray creation [x] {y}",)"
                                  R"("location":"orlavo://localhost/assets/index.js:12:4","file":"index.js","line":12,)"
                                  R"("keyValues":{"a":"b"}})"});
  EXPECT_EQ(result.out, "{\"ok\":null}\n");
  EXPECT_EQ(log_lines(result.err),
            (std::vector<LogLine>{{"webview:orlavo://localhost/assets/index.js:12:4", "INFO",
                                   "starting Uint8ClampedArray creation [x] {y}"}}));

  // A null location counts as absent, so the target falls back to "webview" with no colon after
  // it. A null line is accepted too, unlike the -1 and 1.5 that are refused further down.
  const auto nulls = run_invoke({"plugin:log|log", R"({"level":3,"message":"m","location":null,"line":null})"});
  EXPECT_EQ(log_lines(nulls.err), (std::vector<LogLine>{{"webview", "INFO", "m"}}));
}

TEST(RunnerFacilities, AnyPageTextStaysOneLogLine) {
  // JSON can carry every control character: none may start a line of its own.
  const auto result = run_invoke(
      {"plugin:log|log", R"({"level":3,"message":"a\nb\r\n[2026-01-01][00:00:00][x][ERROR] forged\u0000\u001b[2J",)"
                         R"("location":"x\ny"})"});
  EXPECT_EQ(result.out, "{\"ok\":null}\n");
  EXPECT_EQ(result.err.find('\r'), std::string::npos);
  // The single newline is the one that ends the record, so neither the message nor the location
  // has added another.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  // The doubled backslashes stand for one in the log: a newline in the page's text is written as a
  // backslash and an n, and the zero character as the four characters \x00. The timestamp and
  // ERROR inside the message therefore stay part of one INFO record.
  EXPECT_EQ(log_lines(result.err),
            (std::vector<LogLine>{
                {"webview:x\\ny", "INFO", "a\\nb\\r\\n[2026-01-01][00:00:00][x][ERROR] forged\\x00\\x1b[2J"}}));
}

TEST(RunnerFacilities, ARefusedPageRecordLogsNothing) {
  // The level must be a whole number from 1 to 5, so a string, a null, and 3.0 with its fraction
  // are all refused. The optional members are checked as well when they are present: one of the
  // wrong type refuses the whole record, even if its level and message are good.
  const std::string refused[] = {
      R"({"level":0,"message":"m"})",          R"({"level":6,"message":"m"})",
      R"({"level":"3","message":"m"})",        R"({"level":3.0,"message":"m"})",
      R"({"level":-1,"message":"m"})",         R"({"level":null,"message":"m"})",
      R"({"message":"m"})",                    R"({"level":3})",
      R"({"level":3,"message":7})",            R"({"level":3,"message":"m","location":5})",
      R"({"level":3,"message":"m","line":-1})", R"({"level":3,"message":"m","line":1.5})",
      R"({"level":3,"message":"m","keyValues":["a"]})", R"({"level":3,"message":"m","keyValues":{"a":1}})",
  };
  for (const auto& args : refused) {
    const auto result = run_invoke({"plugin:log|log", args});
    EXPECT_EQ(result.exit_code, 2) << args;
    // Only the start is compared because the key at fault differs from case to case. The full
    // wording is checked once, after the loop.
    EXPECT_TRUE(result.out.starts_with(R"({"rejected":"invalid args `)")) << args << " " << result.out;
    EXPECT_EQ(result.err, "") << args;
  }
  EXPECT_EQ(run_invoke({"plugin:log|log", R"({"level":6,"message":"m"})"}).out,
            R"({"rejected":"invalid args `level` for command `plugin:log|log`: expected a log level from 1 to 5, )"
            R"(found the number 6, which is out of range"})"
            "\n");
}

// Names that were never granted and names that are granted but not offered get the same text, so
// the answer does not show which of the two applies. The name "plugin:log|Log" shows that case
// matters, since "plugin:log|log" is accepted.
TEST(RunnerFacilities, WhatTheTableDoesNotGrantIsRefusedWithTheAclText) {
  const char* refused[] = {"plugin:window|set_title", "plugin:window|close", "plugin:recent|clear",
                           "plugin:webview|set_webview_zoom", "plugin:shell|open", "plugin:log|Log",
                           // granted, but the program offers no file-system or tray facility
                           "plugin:fs|read_file", "plugin:tray|new", "plugin:dialog|open"};
  for (const std::string name : refused) {
    const auto result = run_invoke({name, "{}"});
    EXPECT_EQ(result.out, "{\"rejected\":\"Command " + name + " not allowed by ACL\"}\n");
    EXPECT_EQ(result.exit_code, 2);
  }
}

TEST(RunnerFacilities, GrantedNamesGetPastThePermissionCheck) {
  // Everything granted is either run (and, here, fails for want of a window) or
  // refused as not offered; the permission check itself never refuses it.
  for (const auto& name : bridge::granted_operation_names()) {
    // With empty arguments the log call is refused for its missing level, and that answer fits
    // neither branch below. The opener has checks of its own and is covered by the next test.
    if (name == "plugin:log|log" || name.starts_with("plugin:opener|")) {
      continue;  // below
    }
    const auto result = run_invoke({name, "{}"});
    // Exit status 1 means the call got as far as needing a window. Any other status must come with
    // the ACL text, which here stands for a facility that is not offered.
    if (result.exit_code == 1) {
      EXPECT_EQ(result.out, "{\"error\":{\"kind\":\"general\",\"message\":\"" + name +
                                " needs a window, and orlavo-invoke has none\"}}\n");
    } else {
      EXPECT_EQ(result.out, "{\"rejected\":\"Command " + name + " not allowed by ACL\"}\n");
    }
  }
  // The loop above accepts either answer for a name, so it would still pass if one of these
  // stopped being offered. This list requires each of them to reach the window stage.
  for (const char* offered : {"plugin:dialog|message", "plugin:dialog|ask", "plugin:dialog|confirm", "plugin:menu|new",
                              "plugin:menu|set_as_app_menu", "plugin:event|listen", "plugin:event|unlisten"}) {
    EXPECT_EQ(run_invoke({offered, R"({"message":"x"})"}).exit_code, 1) << offered;
  }
}

// The runner has no window, so even an address in scope ends in an error. The message shows which
// check stopped the call: "needs a window" means that the scope check had already passed.
TEST(RunnerFacilities, TheOpenerChecksItsScopeBeforeNeedingAWindow) {
  // The address is built from the host constant so that the test follows it if it changes. The
  // fragment added below must not take the page out of scope.
  const std::string page = "https://" + std::string(bridge::kWebHost) + "/content/orlavo/index.html";
  const auto inside = run_invoke({"plugin:opener|open_url", nlohmann::json{{"url", page + "#license"}}.dump()});
  EXPECT_EQ(inside.out, R"({"error":{"kind":"general","message":"plugin:opener|open_url needs a window, and orlavo-invoke has none"}})"
                        "\n");
  const auto outside = run_invoke({"plugin:opener|open_url", R"({"url":"https://example.com/"})"});
  EXPECT_EQ(outside.out,
            R"({"error":{"kind":"general","message":"Not allowed to open address https://example.com/: it is outside the opener's scope"}})"
            "\n");
  // The mixed-case extension shows that "Png" is taken as in scope just as a lower-case name would
  // be.
  const auto png = run_invoke({"plugin:opener|open_path", R"({"path":"/home/u/Out.Png"})"});
  EXPECT_NE(png.out.find("needs a window"), std::string::npos) << png.out;
  // Every format the engine writes can be previewed; one it only reads cannot.
  const auto tiff = run_invoke({"plugin:opener|open_path", R"({"path":"/home/u/scan.tiff"})"});
  EXPECT_NE(tiff.out.find("needs a window"), std::string::npos) << tiff.out;
  const auto gif = run_invoke({"plugin:opener|open_path", R"({"path":"/home/u/anim.gif"})"});
  EXPECT_NE(gif.out.find("outside the opener's scope"), std::string::npos) << gif.out;
}

// The --open option supplies the path that the open dialog answers with. Without it the dialog
// counts as cancelled.
TEST(RunnerFacilities, SelectFileAnswersThePathOrUserCancelled) {
  const std::string chosen = "/home/someone/Фото и картинки/my photo (1).png";
  const auto result = run_invoke({"--open", chosen, "select_file"});
  EXPECT_EQ(result.out, "{\"ok\":" + nlohmann::json(chosen).dump() + "}\n");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");  // select_file writes no log line

  const auto cancelled = run_invoke({"select_file", R"({"stray":1})"});
  // A cancelled dialog is an error with a kind and no message member, and its exit status is 1,
  // not the 2 of a refusal.
  EXPECT_EQ(cancelled.out, "{\"error\":{\"kind\":\"userCancelled\"}}\n");
  EXPECT_EQ(cancelled.exit_code, 1);
}

}  // namespace
}  // namespace orlavo::test
