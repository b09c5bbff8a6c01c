// A window facility called with arguments it cannot use, from the page's call
// to the answer the page receives: arguments that are no JSON are refused by
// the bridge; arguments of the wrong shape come back from the window as a
// general CommandError naming the key. Either way the window shows and sends
// nothing.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bridge/facility_calls.hpp"
#include "bridge/policy/web_settings.hpp"
#include "shell/window_facility_host.hpp"

namespace orlavo::shell {
namespace {

// Runs everything at once and counts what reached the window.
class CountingPlatform final : public Platform {
 public:
  orlavo::Result<void> open_window(const WindowSettings&, PlatformEvents&) override { return {}; }
  int run_event_loop() override { return 0; }
  void run_on_event_thread(std::move_only_function<void()> work) override { work(); }
  // One of the four operations that count. Each is something the user or the page would notice, so
  // one counter is enough to show that a refused call had no effect.
  void send_event_to_page(std::string_view, std::string_view) override { ++reached; }
  void set_menu_bar(std::vector<MenuEntry>) override { ++reached; }
  // Counts and then still answers, so a call that gets through by mistake shows up as a wrong
  // count and not as a missing answer.
  void show_file_dialog(FileDialogRequest, std::move_only_function<void(std::optional<std::string>)> done) override {
    ++reached;
    done(std::nullopt);
  }
  void show_message_dialog(MessageDialogRequest, std::move_only_function<void(bool)> done) override {
    ++reached;
    done(true);
  }
  // Not counted, like the file opening and byte sharing below: no row of the table asks for them.
  orlavo::Result<void> open_address(const std::string&) override { return {}; }
  orlavo::Result<void> open_file(const std::string&) override { return {}; }
  void share_bytes_with_page(std::string, std::span<const std::uint8_t>, const bridge::ByteBlock*,
                             std::move_only_function<void(bool)> done) override {
    done(false);
  }

  // Starts at zero for each case, because the test builds a new platform for each.
  int reached = 0;
};

// Takes the page's route through the bridge instead of calling the host directly, so refusals from
// both places are seen in the form the page gets. The responder writes to a local by reference, so
// the answer has to arrive before run_facility_call returns. With no answer, an empty one is
// returned and the comparisons fail as well.
bridge::Answer call(WindowFacilityHost& host, std::string operation, bridge::CallArguments arguments) {
  std::optional<bridge::Answer> answer;
  bridge::run_facility_call(
      bridge::Call{.name = std::move(operation),
                   .arguments = std::move(arguments),
                   .window_label = "main",
                   .origin = std::string(bridge::kPageOrigin),
                   .responder = bridge::Responder([&answer](bridge::Answer given) { answer = std::move(given); })},
      host);
  EXPECT_TRUE(answer.has_value());
  return answer.value_or(bridge::Answer{});
}

// The bridge's own refusal: a plain rejection text, given before the window is asked.
bridge::Answer refused(std::string_view text) { return bridge::rejection_answer(text); }
// The window's refusal: a general CommandError built from the text. It differs from a rejection
// with the same words, so a row also says which side must refuse.
bridge::Answer failed(std::string text) { return bridge::failure_answer(orlavo::general_failure(std::move(text))); }

TEST(WindowFacilityRefusals, EachBadArgumentGetsItsOwnAnswerAndNothingReachesTheWindow) {
  struct Case {
    std::string operation;
    // Holds either JSON text or bytes. The text is kept raw, so a row can hold something that does
    // not parse.
    bridge::CallArguments arguments;
    bridge::Answer expected;
  };
  const std::string message = "plugin:dialog|message";
  // `kind` is checked at two points. A kind that is not text is named before a bad message, but an
  // unknown word is named after it: `{"kind":"loud"}` is answered with the missing message, and
  // `Warning` is refused for its capital letter once the message is there.
  const Case cases[] = {
      {message, bridge::PayloadArguments{{1, 2}},
       refused("invalid args for command `plugin:dialog|message`: the IPC call used a bytes payload")},
      {"plugin:event|emit", bridge::JsonArguments{R"({"event":)"},
       refused("invalid args for command `plugin:event|emit`: the arguments are not JSON")},
      {message, bridge::JsonArguments{R"(["m"])"},
       failed("invalid args for command `plugin:dialog|message`: expected an object")},
      {"plugin:menu|new", bridge::JsonArguments{"null"},
       failed("invalid args for command `plugin:menu|new`: expected an object")},
      // A message that is missing, null or not text is refused alike.
      {message, bridge::JsonArguments{"{}"},
       failed("invalid args `message` for command `plugin:dialog|message`: expected a string")},
      {"plugin:dialog|ask", bridge::JsonArguments{R"({"message":null})"},
       failed("invalid args `message` for command `plugin:dialog|ask`: expected a string")},
      {"plugin:dialog|confirm", bridge::JsonArguments{R"({"message":["m"]})"},
       failed("invalid args `message` for command `plugin:dialog|confirm`: expected a string")},
      // The optional members are checked before the message, in this order.
      {message, bridge::JsonArguments{R"({"message":1,"title":2,"kind":3,"okLabel":4,"cancelLabel":5})"},
       failed("invalid args `title` for command `plugin:dialog|message`: expected a string")},
      {message, bridge::JsonArguments{R"({"message":1,"kind":3,"okLabel":4,"cancelLabel":5})"},
       failed("invalid args `kind` for command `plugin:dialog|message`: expected a string")},
      {message, bridge::JsonArguments{R"({"message":1,"okLabel":4,"cancelLabel":5})"},
       failed("invalid args `okLabel` for command `plugin:dialog|message`: expected a string")},
      {message, bridge::JsonArguments{R"({"message":1,"cancelLabel":5})"},
       failed("invalid args `cancelLabel` for command `plugin:dialog|message`: expected a string")},
      {message, bridge::JsonArguments{R"({"kind":"loud"})"},
       failed("invalid args `message` for command `plugin:dialog|message`: expected a string")},
      {message, bridge::JsonArguments{R"({"message":"m","kind":"Warning"})"},
       failed(R"(invalid args `kind` for command `plugin:dialog|message`: expected "info", "warning" or "error")")},
      {"plugin:event|listen", bridge::JsonArguments{R"({"event":null})"},
       failed("invalid args `event` for command `plugin:event|listen`: expected a string")},
      {"plugin:event|unlisten", bridge::JsonArguments{R"({"event":7})"},
       failed("invalid args `event` for command `plugin:event|unlisten`: expected a string")},
      {"plugin:event|emit", bridge::JsonArguments{R"({"payload":{}})"},
       failed("invalid args `event` for command `plugin:event|emit`: expected a string")},
      {"plugin:event|emit_to", bridge::JsonArguments{R"({"target":"main"})"},
       failed("invalid args `event` for command `plugin:event|emit_to`: expected a string")},
      {"plugin:event|emit_to", bridge::JsonArguments{R"({"event":"e"})"},
       failed("invalid args `target` for command `plugin:event|emit_to`: expected a window label")},
      {"plugin:event|emit_to", bridge::JsonArguments{R"({"event":"e","target":null})"},
       failed("invalid args `target` for command `plugin:event|emit_to`: expected a window label")},
      {"plugin:event|emit_to", bridge::JsonArguments{R"({"event":"e","target":{"kind":"Window","label":3}})"},
       failed("invalid args `target` for command `plugin:event|emit_to`: expected a window label")},
      {"plugin:menu|set_as_app_menu", bridge::JsonArguments{R"({"rid":null})"},
       failed("invalid args `rid` for command `plugin:menu|set_as_app_menu`: expected a menu's resource id")},
      {"plugin:menu|set_as_app_menu", bridge::JsonArguments{R"({"rid":-1})"},
       failed("invalid args `rid` for command `plugin:menu|set_as_app_menu`: expected a menu's resource id")},
  };
  for (const Case& c : cases) {
    CountingPlatform platform;
    WindowFacilityHost host(platform, "main");
    // Null for the row with a bytes payload, which is why the trace falls back to a fixed word.
    // Otherwise it points into the row itself.
    const auto* json = std::get_if<bridge::JsonArguments>(&c.arguments);
    SCOPED_TRACE(c.operation + " " + (json ? json->text : "(bytes)"));
    const bridge::Answer answer = call(host, c.operation, c.arguments);
    // The form tells a rejection from a CommandError, so the right words from the wrong side still
    // fail.
    EXPECT_EQ(answer.form, c.expected.form);
    // The whole text is compared, so any change to the wording, the key or the command name has to
    // be made in the table too.
    EXPECT_EQ(answer.json, c.expected.json);
    EXPECT_EQ(platform.reached, 0);
  }
}

}  // namespace
}  // namespace orlavo::shell
