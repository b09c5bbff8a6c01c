// The window's facilities over the platform interface: what reaches the
// platform for each operation, and what the page gets back.

#include "shell/window_facility_host.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "shell/application_context.hpp"
#include "shell/main_window.hpp"
#include "shell/menu_description.hpp"
#include "shell/page_events.hpp"

namespace orlavo::shell {
namespace {

// Runs everything at once and remembers what the window was asked to do.
class RecordingPlatform final : public Platform {
 public:
  orlavo::Result<void> open_window(const WindowSettings&, PlatformEvents&) override { return {}; }
  int run_event_loop() override { return 0; }
  void run_on_event_thread(std::move_only_function<void()> work) override { work(); }
  void send_event_to_page(std::string_view name, std::string_view payload_json) override {
    events.push_back({std::string(name), std::string(payload_json)});
  }
  void set_menu_bar(std::vector<MenuEntry> entries) override { menu_bar = std::move(entries); }
  void show_file_dialog(FileDialogRequest, std::move_only_function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
  void show_message_dialog(MessageDialogRequest request, std::move_only_function<void(bool)> done) override {
    message = std::move(request);
    done(accept);
  }
  orlavo::Result<void> open_address(const std::string& address) override {
    opened.push_back(address);
    return {};
  }
  orlavo::Result<void> open_file(const std::string&) override {
    return std::unexpected(orlavo::general_failure("no application"));
  }
  void share_bytes_with_page(std::string, std::span<const std::uint8_t>, const bridge::ByteBlock*,
                             std::move_only_function<void(bool)> done) override {
    done(false);
  }

  std::vector<PageEvent> events;
  std::optional<std::vector<MenuEntry>> menu_bar;
  std::optional<MessageDialogRequest> message;
  std::vector<std::string> opened;
  bool accept = true;
};

class WindowFacilityHostTest : public ::testing::Test {
 protected:
  RecordingPlatform platform_;
  WindowFacilityHost host_{platform_, "main"};

  bridge::FacilityOutcome run(std::string_view operation, const nlohmann::json& arguments) {
    std::optional<bridge::FacilityOutcome> outcome;
    host_.run(operation, arguments, [&outcome](bridge::FacilityOutcome answer) { outcome = std::move(answer); });
    EXPECT_TRUE(outcome.has_value()) << operation << " did not answer";
    return outcome.value_or(std::unexpected(orlavo::general_failure("no answer")));
  }
};

TEST_F(WindowFacilityHostTest, MessageDialogsTakeTheirArgumentsAndAnswerTheButton) {
  auto shown = run("plugin:dialog|message", {{"message", "Orlavo Version 1.0.0"}, {"title", "Orlavo Version"}});
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(*shown, nullptr);
  EXPECT_EQ(platform_.message->message, "Orlavo Version 1.0.0");
  EXPECT_EQ(platform_.message->title, "Orlavo Version");
  EXPECT_EQ(platform_.message->kind, MessageKind::Info);
  EXPECT_EQ(platform_.message->buttons, MessageButtons::Ok);

  struct Case {
    std::string operation;
    bool accept;
    MessageButtons buttons;
  };
  for (const Case& c : {Case{"plugin:dialog|ask", true, MessageButtons::YesNo},
                        Case{"plugin:dialog|confirm", false, MessageButtons::OkCancel}}) {
    SCOPED_TRACE(c.operation);
    platform_.accept = c.accept;
    auto answer = run(c.operation, {{"message", "Sure?"}, {"kind", "warning"}, {"okLabel", "Go"}});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, c.accept);
    EXPECT_EQ(platform_.message->buttons, c.buttons);
    EXPECT_EQ(platform_.message->kind, MessageKind::Warning);
    EXPECT_EQ(platform_.message->ok_label, "Go");
  }
}

TEST_F(WindowFacilityHostTest, MalformedArgumentsAreFailuresAndShowNothing) {
  for (const nlohmann::json& arguments : {nlohmann::json::object(), nlohmann::json{{"message", 3}},
                                          nlohmann::json{{"message", "m"}, {"kind", "loud"}},
                                          nlohmann::json::array()}) {
    SCOPED_TRACE(arguments.dump());
    EXPECT_FALSE(run("plugin:dialog|message", arguments).has_value());
  }
  EXPECT_FALSE(platform_.message.has_value());
}

TEST_F(WindowFacilityHostTest, EmittedEventsGoToThisWindowsPageOnly) {
  EXPECT_TRUE(run("plugin:event|emit", {{"event", "ping"}, {"payload", {{"n", 1}}}}).has_value());
  EXPECT_TRUE(run("plugin:event|emit", {{"event", "bare"}}).has_value());
  EXPECT_TRUE(run("plugin:event|emit_to", {{"target", "main"}, {"event", "to-main"}}).has_value());
  EXPECT_TRUE(run("plugin:event|emit_to", {{"target", {{"kind", "Window"}, {"label", "main"}}}, {"event", "again"}})
                  .has_value());
  EXPECT_TRUE(run("plugin:event|emit_to", {{"target", "other"}, {"event", "lost"}}).has_value());
  EXPECT_FALSE(run("plugin:event|emit", {{"payload", 1}}).has_value());
  ASSERT_EQ(platform_.events.size(), 4u);
  EXPECT_EQ(platform_.events[0].name, "ping");
  EXPECT_EQ(platform_.events[0].payload_json, R"({"n":1})");
  EXPECT_EQ(platform_.events[1].payload_json, "null");
  EXPECT_EQ(platform_.events[2].name, "to-main");
  EXPECT_EQ(platform_.events[3].name, "again");
  EXPECT_TRUE(run("plugin:event|listen", {{"event", "drag-drop"}}).has_value());
  EXPECT_FALSE(run("plugin:event|listen", nlohmann::json::object()).has_value());
}

TEST_F(WindowFacilityHostTest, AMenuIsMadeThenInstalledByItsResourceId) {
  const nlohmann::json help = {
      {"items",
       {{{"id", "help"}, {"text", "Help"}, {"items", {{{"id", "about"}, {"text", "About"}},
                                                       {{"id", "license"}, {"text", "License"}}}}}}}};
  auto made = run("plugin:menu|new", help);
  ASSERT_TRUE(made.has_value());
  ASSERT_TRUE((*made)["rid"].is_number_unsigned());
  EXPECT_FALSE(platform_.menu_bar.has_value());
  EXPECT_TRUE(run("plugin:menu|set_as_app_menu", {{"rid", (*made)["rid"]}}).has_value());
  ASSERT_TRUE(platform_.menu_bar.has_value());
  ASSERT_EQ(platform_.menu_bar->size(), 1u);
  const MenuEntry& submenu = platform_.menu_bar->front();
  EXPECT_TRUE(submenu.is_submenu);
  EXPECT_EQ(submenu.text, "Help");
  ASSERT_EQ(submenu.children.size(), 2u);
  EXPECT_EQ(submenu.children[1].id, "license");
  EXPECT_EQ(submenu.children[1].text, "License");

  EXPECT_FALSE(run("plugin:menu|set_as_app_menu", {{"rid", 999}}).has_value());
  EXPECT_FALSE(run("plugin:menu|popup", {{"rid", (*made)["rid"]}}).has_value());
}

TEST_F(WindowFacilityHostTest, TheOpenerHandsOverAndReportsFailures) {
  std::optional<bridge::FacilityOutcome> address;
  host_.open_address("https://orlavo.app/content/orlavo/index.html#usage",
                     [&address](bridge::FacilityOutcome outcome) { address = std::move(outcome); });
  ASSERT_TRUE(address.has_value() && address->has_value());
  EXPECT_EQ(platform_.opened, std::vector<std::string>{"https://orlavo.app/content/orlavo/index.html#usage"});
  std::optional<bridge::FacilityOutcome> file;
  host_.open_file("/a.png", [&file](bridge::FacilityOutcome outcome) { file = std::move(outcome); });
  ASSERT_TRUE(file.has_value());
  EXPECT_FALSE(file->has_value());
}

// Files named on the command line, or handed over by a second start of the
// program, reach the page as one drop of those paths: held until the page
// listens to drops, at once afterwards; the last request before that wins.
TEST_F(WindowFacilityHostTest, OpenedFilesReachThePageAsADropOnceItListens) {
  auto context = build_application_context();
  ASSERT_TRUE(context) << context.error().message;
  MainWindow window(platform_, *context, [](bridge::Call) {});
  host_.when_page_listens([&window](std::string_view event) { window.page_listens(event); });

  window.open_files({"/photos/first.jpg"});
  window.open_files({"/photos/with space/второй.png"});
  ASSERT_TRUE(run("plugin:event|listen", {{"event", "drag-over"}}).has_value());
  EXPECT_TRUE(platform_.events.empty());

  ASSERT_TRUE(run("plugin:event|listen", {{"event", "drag-drop"}}).has_value());
  ASSERT_EQ(platform_.events.size(), 1u);
  EXPECT_EQ(platform_.events[0].name, "drag-drop");
  EXPECT_EQ(nlohmann::json::parse(platform_.events[0].payload_json)["paths"],
            nlohmann::json::array({"/photos/with space/второй.png"}));

  // Listening again (a page that subscribes twice) sends nothing more.
  run("plugin:event|listen", {{"event", "drag-drop"}});
  EXPECT_EQ(platform_.events.size(), 1u);

  window.files_opened({"/photos/third.tif"});
  ASSERT_EQ(platform_.events.size(), 2u);
  EXPECT_EQ(platform_.events[1].payload_json, drag_page_event({DragPhase::Drop, {"/photos/third.tif"}, 0, 0}).payload_json);
  window.open_files({});
  EXPECT_EQ(platform_.events.size(), 2u);
}

TEST(ReadMenuDescription, RefusesEntriesThePageCannotMean) {
  const std::vector<nlohmann::json> malformed = {
      nlohmann::json::object(),
      {{"items", "Help"}},
      {{"items", {{{"id", "x"}}}}},                              // no text
      {{"items", {{{"text", "About"}}}}},                        // an item without an id
      {{"items", {{{"id", 7}, {"text", "About"}}}}},             // an id that is not text
      {{"items", {{{"text", "Help"}, {"items", {"about"}}}}}},   // a child that is not an object
      {{"items", {{{"id", "q"}, {"text", "Quit"}, {"role", "close_all"}}}}},
      {{"items", {{{"id", "q"}, {"text", "Quit"}, {"accelerator", 17}}}}},
      {{"items", {{{"id", "q"}, {"text", "Quit"}, {"accelerator", "<Control>"}}}}},
      {{"items", {{{"id", "q"}, {"text", "Quit"}, {"accelerator", "<Control q"}}}}},
      {{"items", {{{"id", "q"}, {"text", "Quit"}, {"accelerator", "<Ctrl1>q"}}}}},
      {{"items", {{{"id", "q"}, {"text", "Quit"}, {"accelerator", "q;rm"}}}}},
      {{"items", {{{"id", "q"}, {"text", "Quit"}, {"accelerator", std::string(41, 'a')}}}}},
  };
  for (const auto& description : malformed) {
    SCOPED_TRACE(description.dump());
    EXPECT_FALSE(read_menu_description(description).has_value());
  }
}

TEST(ReadMenuDescription, TakesAcceleratorsAndTheQuitRole) {
  const nlohmann::json description = {
      {"items",
       {{{"text", "_File"},
         {"items",
          {{{"id", "open"}, {"text", "_Open…"}, {"accelerator", "<Control>o"}},
           {{"id", "quit"}, {"text", "_Quit"}, {"accelerator", "<Control><Shift>q"}, {"role", "quit"}}}}},
        {{"text", "_Help"}, {"items", {{{"id", "guide"}, {"text", "User _Guide"}, {"accelerator", "F1"}}}}}}}};
  const auto read = read_menu_description(description);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  ASSERT_EQ(read->size(), 2u);
  const auto& file = read->front().children;
  EXPECT_EQ(file[0].accelerator, "<Control>o");
  EXPECT_EQ(file[0].role, MenuRole::None);
  EXPECT_EQ(file[1].accelerator, "<Control><Shift>q");
  EXPECT_EQ(file[1].role, MenuRole::Quit);
  EXPECT_EQ(read->back().children[0].accelerator, "F1");
  EXPECT_EQ(read->back().children[0].text, "User _Guide");
}

TEST(DragPageEvent, CarriesPathsAndPositionAsThePageExpects) {
  const DragEvent drop{DragPhase::Drop, {"/a b/ü.png"}, 12.5, 40};
  EXPECT_EQ(drag_page_event(drop).name, "drag-drop");
  EXPECT_EQ(nlohmann::json::parse(drag_page_event(drop).payload_json),
            (nlohmann::json{{"paths", {"/a b/ü.png"}}, {"position", {{"x", 12.5}, {"y", 40}}}}));
  EXPECT_EQ(drag_page_event({DragPhase::Enter, {"/a"}, 1, 2}).name, "drag-enter");
  const PageEvent over = drag_page_event({DragPhase::Over, {"/ignored"}, 3, 4});
  EXPECT_EQ(over.name, "drag-over");
  EXPECT_EQ(nlohmann::json::parse(over.payload_json), (nlohmann::json{{"position", {{"x", 3}, {"y", 4}}}}));
  EXPECT_EQ(drag_page_event({DragPhase::Leave, {}, 0, 0}).payload_json, "null");
  EXPECT_EQ(menu_page_event("about").payload_json, R"({"id":"about"})");
}

}  // namespace
}  // namespace orlavo::shell
