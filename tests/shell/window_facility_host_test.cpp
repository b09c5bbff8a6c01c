// The window's facilities over the platform interface: what reaches the
// platform for each operation, and what the page gets back.

#include "shell/window_facility_host.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "shell/application_context.hpp"
#include "shell/main_window.hpp"
#include "shell/menu_description.hpp"
#include "shell/page_events.hpp"
#include "shell/platform_file_dialogs.hpp"
#include "shell/settings_file.hpp"
#include "support/temp_dir.hpp"

namespace orlavo::shell {
namespace {

// Runs everything at once and remembers what the window was asked to do.
class RecordingPlatform final : public Platform {
 public:
  orlavo::Result<void> open_window(const WindowSettings&, PlatformEvents&) override { return {}; }
  int run_event_loop() override { return 0; }
  // The work is finished before this returns, so the tests can look at the results straight away
  // without waiting or locking.
  void run_on_event_thread(std::move_only_function<void()> work) override { work(); }
  // Both views are copied into strings, since the caller's text need not outlive the call.
  void send_event_to_page(std::string_view name, std::string_view payload_json) override {
    events.push_back({std::string(name), std::string(payload_json)});
  }
  void set_menu_bar(std::vector<MenuEntry> entries) override { menu_bar = std::move(entries); }
  // Records the request first and then answers within the same call. The answer is copied, so it
  // serves for each later dialog until a test changes it.
  void show_file_dialog(FileDialogRequest request,
                        std::move_only_function<void(std::optional<std::string>)> done) override {
    dialogs.push_back(std::move(request));
    done(dialog_answer);
  }
  void show_message_dialog(MessageDialogRequest request, std::move_only_function<void(bool)> done) override {
    message = std::move(request);
    done(accept);
  }
  // Succeeds where open_file below fails, so that between them the opener's test sees both
  // outcomes.
  orlavo::Result<void> open_address(const std::string& address) override {
    opened.push_back(address);
    return {};
  }
  // Fails whatever the path, standing for a desktop with no application for the file.
  orlavo::Result<void> open_file(const std::string&) override {
    return std::unexpected(orlavo::general_failure("no application"));
  }
  // Answers at once that nothing was shared; the bytes are not looked at.
  void share_bytes_with_page(std::string, std::span<const std::uint8_t>, const bridge::ByteBlock*,
                             std::move_only_function<void(bool)> done) override {
    done(false);
  }
  orlavo::Result<void> show_in_folder(const std::string& path) override {
    shown_in_folder.push_back(path);
    return {};
  }
  void add_recent_file(const std::string& path) override { recent.push_back(path); }

  std::vector<FileDialogRequest> dialogs;
  // No value is a cancelled dialog, which is also how a test starts.
  std::optional<std::string> dialog_answer;
  std::vector<std::string> shown_in_folder;
  std::vector<std::string> recent;
  std::vector<PageEvent> events;
  // Optional so that no menu installed can be told from an empty menu installed.
  std::optional<std::vector<MenuEntry>> menu_bar;
  // Holds the latest request alone, and no value means that no dialog was shown.
  std::optional<MessageDialogRequest> message;
  std::vector<std::string> opened;
  // The button the user is taken to have pressed: true is the accepting one.
  bool accept = true;
};

// GoogleTest builds this anew for each test, so the platform's records start empty. The platform
// has to stay declared ahead of the host, which is constructed with it and must be destroyed
// first.
class WindowFacilityHostTest : public ::testing::Test {
 protected:
  RecordingPlatform platform_;
  // The label is what emit_to targets are compared with. No settings store is given here; the
  // settings tests build hosts of their own.
  WindowFacilityHost host_{platform_, "main"};

  // Turns the callback into a return value. The callback writes to a local variable, so this works
  // only for operations that answer before run returns. One that does not is reported by name and
  // comes back as a failure, which lets the test go on.
  bridge::FacilityOutcome run(std::string_view operation, const nlohmann::json& arguments) {
    std::optional<bridge::FacilityOutcome> outcome;
    host_.run(operation, arguments, [&outcome](bridge::FacilityOutcome answer) { outcome = std::move(answer); });
    EXPECT_TRUE(outcome.has_value()) << operation << " did not answer";
    return outcome.value_or(std::unexpected(orlavo::general_failure("no answer")));
  }
};

TEST_F(WindowFacilityHostTest, ShowInFolderKeepsToTheOpenersScope) {
  EXPECT_TRUE(run("plugin:opener|reveal_item_in_dir", {{"path", "/home/u/Prints/card.pdf"}}).has_value());
  EXPECT_TRUE(run("plugin:opener|reveal_item_in_dir", {{"path", "/home/u/Prints/card.png"}}).has_value());
  // A hidden file, a script, a path that is not text and no path at all: each is refused.
  for (const nlohmann::json& arguments : {nlohmann::json{{"path", "/home/u/.bashrc"}},
                                          nlohmann::json{{"path", "/home/u/run.sh"}}, nlohmann::json{{"path", 7}},
                                          nlohmann::json::object()}) {
    SCOPED_TRACE(arguments.dump());
    EXPECT_FALSE(run("plugin:opener|reveal_item_in_dir", arguments).has_value());
  }
  // Comparing the full list shows that the refused paths did not reach the platform and that the
  // accepted ones arrived unchanged and in order.
  EXPECT_EQ(platform_.shown_in_folder, (std::vector<std::string>{"/home/u/Prints/card.pdf", "/home/u/Prints/card.png"}));
}

TEST_F(WindowFacilityHostTest, RecentFilesTakeOnlyFilesThatExist) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "orlavo-recent-test";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "saved print.png";
  // The temporary stream closes at the end of the statement, so the file is there before it is
  // added.
  std::ofstream(file) << "x";
  EXPECT_TRUE(run("plugin:recent|add", {{"path", file.string()}}).has_value());
  // A missing file, a folder, a relative name and an empty one. The relative name is that of the
  // real file, so it shows that a bare name is not enough.
  for (const std::string& path : {(folder / "missing.png").string(), folder.string(), std::string("saved print.png"),
                                 std::string("")}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(run("plugin:recent|add", {{"path", path}}).has_value());
  }
  EXPECT_EQ(platform_.recent, (std::vector<std::string>{file.string()}));
  std::filesystem::remove_all(folder);
}

// The page keeps its choices in the settings file through load and save; the
// file holds what was saved, and what cannot be the page's choices is refused
// before anything is written.
// A damaged file set aside at the start is told to the page once, beside the
// defaults; a later load (a reloaded page) says nothing more.
TEST(WindowFacilityHostSettings, ADamagedFileSetAsideIsToldOnce) {
  test::TempDir dir;
  const auto path = dir.path() / "settings.json";
  {
    // The inner scope closes the stream, which puts the cut-off text on disk before the store is
    // opened on it.
    std::ofstream damaged(path);
    damaged << R"({"version":1,"choices":)";
  }
  RecordingPlatform platform;
  SettingsStore store(path, {{640, 480}, {920, 920}});
  WindowFacilityHost host(platform, "main", &store);
  // The first value() fails the test if no answer came, the second if the answer was a failure, as
  // both throw.
  const auto load = [&host] {
    std::optional<bridge::FacilityOutcome> outcome;
    host.run("plugin:settings|load", nlohmann::json::object(),
             [&outcome](bridge::FacilityOutcome answer) { outcome = std::move(answer); });
    return outcome.value().value();
  };
  const nlohmann::json first = load();
  EXPECT_EQ(first["choices"], nlohmann::json::object());
  ASSERT_TRUE(first.contains("notice"));
  const std::string notice = first["notice"].get<std::string>();
  EXPECT_NE(notice.find("is not JSON; it was set aside as " + path.string() + ".damaged-"), std::string::npos) << notice;
  // The whole object is compared, so a notice that was still there, even an empty one, would fail.
  EXPECT_EQ(load(), nlohmann::json({{"choices", nlohmann::json::object()}}));
}

TEST(WindowFacilityHostSettings, ThePagesChoicesAreKeptInTheSettingsFile) {
  test::TempDir dir;
  const auto path = dir.path() / "orlavo" / "settings.json";
  const PageAreaLimits limits{{640, 480}, {920, 920}};
  RecordingPlatform platform;
  SettingsStore store(path, limits);
  WindowFacilityHost host(platform, "main", &store);
  const auto run = [&host](std::string_view operation, const nlohmann::json& arguments) {
    std::optional<bridge::FacilityOutcome> outcome;
    host.run(operation, arguments, [&outcome](bridge::FacilityOutcome answer) { outcome = std::move(answer); });
    return outcome.value();
  };

  // Neither the file nor its folder is there yet, and loading still succeeds with empty choices
  // and no notice.
  EXPECT_EQ(run("plugin:settings|load", nlohmann::json::object()).value(), nlohmann::json({{"choices", nlohmann::json::object()}}));
  const nlohmann::json choices = {{"unit", "mm"}, {"outer", {{"fit", "crop"}}}};
  ASSERT_TRUE(run("plugin:settings|save", {{"choices", choices}}).has_value());
  EXPECT_EQ(run("plugin:settings|load", nlohmann::json::object()).value(), nlohmann::json({{"choices", choices}}));
  // Reads the file directly, past the store, so a save that stayed in memory would be caught.
  EXPECT_EQ(read_settings_file(path, limits).choices, choices);

  // Choices that are missing, null, text, a list, or an object over the size limit. The last has
  // the right type, and its padding alone uses up the limit.
  for (const nlohmann::json& arguments :
       {nlohmann::json::object(), nlohmann::json{{"choices", nullptr}}, nlohmann::json{{"choices", "mm"}},
        nlohmann::json{{"choices", nlohmann::json::array()}},
        nlohmann::json{{"choices", {{"pad", std::string(kMaxChoicesBytes, 'x')}}}}}) {
    const auto refused = run("plugin:settings|save", arguments);
    // The arguments are cut to 80 characters because the oversized case would otherwise flood the
    // output.
    ASSERT_FALSE(refused.has_value()) << arguments.dump().substr(0, 80);
    EXPECT_TRUE(refused.error().message.starts_with("invalid args `choices` for command `plugin:settings|save`"))
        << refused.error().message;
  }
  // Still the earlier choices, so none of the refused saves touched the file.
  EXPECT_EQ(read_settings_file(path, limits).choices, choices);

  // A window without a settings file answers with no choices and forgets what it is given.
  WindowFacilityHost forgetful(platform, "main");
  std::optional<bridge::FacilityOutcome> outcome;
  forgetful.run("plugin:settings|save", {{"choices", choices}}, [&](bridge::FacilityOutcome a) { outcome = std::move(a); });
  EXPECT_TRUE(outcome->has_value());
  forgetful.run("plugin:settings|load", nlohmann::json::object(), [&](bridge::FacilityOutcome a) { outcome = std::move(a); });
  EXPECT_EQ(outcome->value(), nlohmann::json({{"choices", nlohmann::json::object()}}));
}

// The open dialog starts where a file was last opened, the save dialog where
// one was last saved (beside the source until then); a dialog that is
// cancelled changes nothing, and so does one that keeps no folder.
TEST(PlatformFileDialogsSettings, DialogsStartInTheFoldersLastUsed) {
  test::TempDir dir;
  // The folders have to be real, since a remembered folder that does not exist is not kept.
  for (const char* folder : {"pictures", "prints", "source"}) {
    std::filesystem::create_directories(dir.path() / folder);
  }
  const std::string pictures = (dir.path() / "pictures").string();
  const std::string prints = (dir.path() / "prints").string();
  const std::string source = (dir.path() / "source").string();
  const PageAreaLimits limits{{640, 480}, {920, 920}};
  RecordingPlatform platform;
  SettingsStore store(dir.path() / "settings.json", limits);
  PlatformFileDialogs dialogs(platform, &store);
  // Names a folder of its own, the source's, which is used until a save folder has been
  // remembered.
  const bridge::SaveDialog save{bridge::kSaveImageTitle, {}, source, "photo-bleed.png"};

  // No answer is set yet, so this dialog is cancelled, and with nothing remembered its folder is
  // empty.
  EXPECT_EQ(dialogs.choose_file_to_open({bridge::kOpenImageTitle, {}}), std::nullopt);
  EXPECT_EQ(platform.dialogs.back().folder, "");
  // The first of the next two calls opens with no folder and remembers the one chosen; the second
  // is the one that starts there, and back() looks at that second request.
  platform.dialog_answer = pictures + "/photo.jpg";
  (void)dialogs.choose_file_to_open({bridge::kOpenImageTitle, {}});
  (void)dialogs.choose_file_to_open({bridge::kOpenImageTitle, {}});
  EXPECT_EQ(platform.dialogs.back().folder, pictures);

  // Cancelled, so the source folder is used and not replaced. The open folder remembered just
  // before plays no part in saving.
  platform.dialog_answer = std::nullopt;
  (void)dialogs.choose_file_to_save(save);
  EXPECT_EQ(platform.dialogs.back().folder, source);
  EXPECT_EQ(platform.dialogs.back().name, "photo-bleed.png");
  // Again two calls: the first still starts beside the source, the second in the folder the first
  // one saved to.
  platform.dialog_answer = prints + "/photo-bleed.png";
  (void)dialogs.choose_file_to_save(save);
  (void)dialogs.choose_file_to_save(save);
  EXPECT_EQ(platform.dialogs.back().folder, prints);

  // A dialog that keeps no folder (a printer's profile) neither starts in the
  // pictures' folder nor moves it.
  bridge::OpenDialog profile{bridge::kChoosePrinterProfileTitle, {}};
  profile.remembers_folder = false;
  platform.dialog_answer = source + "/press.icc";
  EXPECT_EQ(dialogs.choose_file_to_open(profile), source + "/press.icc");
  EXPECT_EQ(platform.dialogs.back().folder, "");
  // Cancelling here leaves the remembered folder alone, so the check shows that the profile chosen
  // from the source folder did not move it.
  platform.dialog_answer = std::nullopt;
  (void)dialogs.choose_file_to_open({bridge::kOpenImageTitle, {}});
  EXPECT_EQ(platform.dialogs.back().folder, pictures);

  // And in the next run, from the file.
  const SettingsStore next(dir.path() / "settings.json", limits);
  EXPECT_EQ(next.open_folder(), pictures);
  EXPECT_EQ(next.save_folder(), prints);
}

TEST_F(WindowFacilityHostTest, MessageDialogsTakeTheirArgumentsAndAnswerTheButton) {
  // With no kind given the dialog is an information one with a single OK button, and its answer is
  // null, not true or false.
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
  // One operation is accepted and the other declined, so an answer fixed to either value would
  // fail one of the two cases.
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
  // No message, a message that is not text, an unknown kind, and a list in place of an object.
  for (const nlohmann::json& arguments : {nlohmann::json::object(), nlohmann::json{{"message", 3}},
                                          nlohmann::json{{"message", "m"}, {"kind", "loud"}},
                                          nlohmann::json::array()}) {
    SCOPED_TRACE(arguments.dump());
    EXPECT_FALSE(run("plugin:dialog|message", arguments).has_value());
  }
  // The arguments are checked before the platform is asked, so no dialog was recorded.
  EXPECT_FALSE(platform_.message.has_value());
}

TEST_F(WindowFacilityHostTest, EmittedEventsGoToThisWindowsPageOnly) {
  EXPECT_TRUE(run("plugin:event|emit", {{"event", "ping"}, {"payload", {{"n", 1}}}}).has_value());
  EXPECT_TRUE(run("plugin:event|emit", {{"event", "bare"}}).has_value());
  // The target may be a bare label, as here, or an object with a kind and a label, as in the next
  // call.
  EXPECT_TRUE(run("plugin:event|emit_to", {{"target", "main"}, {"event", "to-main"}}).has_value());
  EXPECT_TRUE(run("plugin:event|emit_to", {{"target", {{"kind", "Window"}, {"label", "main"}}}, {"event", "again"}})
                  .has_value());
  // Another window's label is answered with success, yet nothing is sent.
  EXPECT_TRUE(run("plugin:event|emit_to", {{"target", "other"}, {"event", "lost"}}).has_value());
  EXPECT_FALSE(run("plugin:event|emit", {{"payload", 1}}).has_value());
  // Six emits were made; the one for another window and the one without an event name are missing,
  // which leaves four.
  ASSERT_EQ(platform_.events.size(), 4u);
  EXPECT_EQ(platform_.events[0].name, "ping");
  EXPECT_EQ(platform_.events[0].payload_json, R"({"n":1})");
  // An event without a payload still carries valid JSON, the text null.
  EXPECT_EQ(platform_.events[1].payload_json, "null");
  EXPECT_EQ(platform_.events[2].name, "to-main");
  EXPECT_EQ(platform_.events[3].name, "again");
  EXPECT_TRUE(run("plugin:event|listen", {{"event", "drag-drop"}}).has_value());
  EXPECT_FALSE(run("plugin:event|listen", nlohmann::json::object()).has_value());
}

TEST_F(WindowFacilityHostTest, AMenuIsMadeThenInstalledByItsResourceId) {
  // One submenu, Help, with two entries in it.
  const nlohmann::json help = {
      {"items",
       {{{"id", "help"}, {"text", "Help"}, {"items", {{{"id", "about"}, {"text", "About"}},
                                                       {{"id", "license"}, {"text", "License"}}}}}}}};
  auto made = run("plugin:menu|new", help);
  ASSERT_TRUE(made.has_value());
  ASSERT_TRUE((*made)["rid"].is_number_unsigned());
  // Making a menu only keeps it under its resource id; the platform sees it when that id is
  // installed.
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

  // An id that was not given out is refused. So is popup on the next line, although its id is a
  // good one, because the operation itself is not offered.
  EXPECT_FALSE(run("plugin:menu|set_as_app_menu", {{"rid", 999}}).has_value());
  EXPECT_FALSE(run("plugin:menu|popup", {{"rid", (*made)["rid"]}}).has_value());
}

TEST_F(WindowFacilityHostTest, TheOpenerHandsOverAndReportsFailures) {
  std::optional<bridge::FacilityOutcome> address;
  // Called directly and not through run. The address must arrive unchanged, including the part
  // after the hash.
  host_.open_address("https://orlavo.app/content/orlavo/index.html#usage",
                     [&address](bridge::FacilityOutcome outcome) { address = std::move(outcome); });
  // The order matters: the inner result may be looked at only once an answer is known to be there.
  ASSERT_TRUE(address.has_value() && address->has_value());
  EXPECT_EQ(platform_.opened, std::vector<std::string>{"https://orlavo.app/content/orlavo/index.html#usage"});
  std::optional<bridge::FacilityOutcome> file;
  host_.open_file("/a.png", [&file](bridge::FacilityOutcome outcome) { file = std::move(outcome); });
  ASSERT_TRUE(file.has_value());
  // The callback was called, and what it received is the platform's failure: the outer optional is
  // set and the inner result holds an error.
  EXPECT_FALSE(file->has_value());
}

// Files named on the command line, or handed over by a second start of the
// program, reach the page as one drop of those paths: held until the page
// listens to drops, at once afterwards; the last request before that wins.
TEST_F(WindowFacilityHostTest, OpenedFilesReachThePageAsADropOnceItListens) {
  auto context = build_application_context();
  ASSERT_TRUE(context) << context.error().message;
  // Calls from the page are dropped, since this test is about events going the other way.
  MainWindow window(platform_, *context, [](bridge::Call) {});
  // Links the two objects: the host hears of a listen and passes the event's name to the window.
  // It has to be set before the first listen below. The host outlives this local window, so it
  // must not be given a listen after the test body ends.
  host_.when_page_listens([&window](std::string_view event) { window.page_listens(event); });

  window.open_files({"/photos/first.jpg"});
  window.open_files({"/photos/with space/второй.png"});
  // Listening to a different drag event does not release the files that are held.
  ASSERT_TRUE(run("plugin:event|listen", {{"event", "drag-over"}}).has_value());
  EXPECT_TRUE(platform_.events.empty());

  ASSERT_TRUE(run("plugin:event|listen", {{"event", "drag-drop"}}).has_value());
  // Two requests were made and one event comes out: the second replaced the first instead of
  // joining it.
  ASSERT_EQ(platform_.events.size(), 1u);
  EXPECT_EQ(platform_.events[0].name, "drag-drop");
  EXPECT_EQ(nlohmann::json::parse(platform_.events[0].payload_json)["paths"],
            nlohmann::json::array({"/photos/with space/второй.png"}));

  // Listening again (a page that subscribes twice) sends nothing more.
  run("plugin:event|listen", {{"event", "drag-drop"}});
  EXPECT_EQ(platform_.events.size(), 1u);

  // The page is listening now, so this goes out at once, as the same event a drop at position 0, 0
  // would make.
  window.files_opened({"/photos/third.tif"});
  ASSERT_EQ(platform_.events.size(), 2u);
  EXPECT_EQ(platform_.events[1].payload_json, drag_page_event({DragPhase::Drop, {"/photos/third.tif"}, 0, 0}).payload_json);
  // An empty list sends nothing, so the page does not get a drop without files.
  window.open_files({});
  EXPECT_EQ(platform_.events.size(), 2u);
}

TEST(ReadMenuDescription, RefusesEntriesThePageCannotMean) {
  // Each description has one thing wrong. After the structural ones come an unknown role, a role
  // in the wrong case (about is accepted below, About is not), and accelerators that are a number,
  // a modifier without a key, an unclosed modifier, a modifier with a digit in it, a key with
  // other characters after it, and a text of 41 letters.
  const std::vector<nlohmann::json> malformed = {
      nlohmann::json::object(),
      {{"items", "Help"}},
      {{"items", {{{"id", "x"}}}}},                              // no text
      {{"items", {{{"text", "About"}}}}},                        // an item without an id
      {{"items", {{{"id", 7}, {"text", "About"}}}}},             // an id that is not text
      {{"items", {{{"text", "Help"}, {"items", {"about"}}}}}},   // a child that is not an object
      {{"items", {{{"id", "q"}, {"text", "Quit"}, {"role", "close_all"}}}}},
      {{"items", {{{"id", "a"}, {"text", "About"}, {"role", "About"}}}}},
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

TEST(ReadMenuDescription, TakesAcceleratorsAndTheQuitAndAboutRoles) {
  // The two submenus have no id and are accepted, while an entry without children needs one, as
  // the refused cases above show.
  const nlohmann::json description = {
      {"items",
       {{{"text", "_File"},
         {"items",
          {{{"id", "open"}, {"text", "_Open…"}, {"accelerator", "<Control>o"}},
           {{"id", "quit"}, {"text", "_Quit"}, {"accelerator", "<Control><Shift>q"}, {"role", "quit"}}}}},
        {{"text", "_Help"},
         {"items",
          {{{"id", "guide"}, {"text", "User _Guide"}, {"accelerator", "F1"}},
           {{"id", "about"}, {"text", "_About"}, {"role", "about"}}}}}}}};
  const auto read = read_menu_description(description);
  ASSERT_TRUE(read.has_value()) << read.error().message;
  ASSERT_EQ(read->size(), 2u);
  const auto& file = read->front().children;
  // Accelerators are checked but kept as written, not rewritten into another form.
  EXPECT_EQ(file[0].accelerator, "<Control>o");
  // An entry that names no role gets None, so it is told apart from quit and about.
  EXPECT_EQ(file[0].role, MenuRole::None);
  EXPECT_EQ(file[1].accelerator, "<Control><Shift>q");
  EXPECT_EQ(file[1].role, MenuRole::Quit);
  EXPECT_EQ(read->back().children[0].accelerator, "F1");
  // The underscore stays in the text; reading the description does not strip it.
  EXPECT_EQ(read->back().children[0].text, "User _Guide");
  EXPECT_EQ(read->back().children[1].role, MenuRole::About);
}

TEST(DragPageEvent, CarriesPathsAndPositionAsThePageExpects) {
  const DragEvent drop{DragPhase::Drop, {"/a b/ü.png"}, 12.5, 40};
  EXPECT_EQ(drag_page_event(drop).name, "drag-drop");
  // Parsed before comparing, so the order of keys does not matter, and 40 equals 40.0 because the
  // JSON library compares numbers by value.
  EXPECT_EQ(nlohmann::json::parse(drag_page_event(drop).payload_json),
            (nlohmann::json{{"paths", {"/a b/ü.png"}}, {"position", {{"x", 12.5}, {"y", 40}}}}));
  EXPECT_EQ(drag_page_event({DragPhase::Enter, {"/a"}, 1, 2}).name, "drag-enter");
  // Movement carries the position alone: the path given here must not appear in the payload.
  const PageEvent over = drag_page_event({DragPhase::Over, {"/ignored"}, 3, 4});
  EXPECT_EQ(over.name, "drag-over");
  EXPECT_EQ(nlohmann::json::parse(over.payload_json), (nlohmann::json{{"position", {{"x", 3}, {"y", 4}}}}));
  // Leaving has neither paths nor a position to report, so the payload is the text null and the
  // zeros are dropped.
  EXPECT_EQ(drag_page_event({DragPhase::Leave, {}, 0, 0}).payload_json, "null");
  EXPECT_EQ(menu_page_event("about").payload_json, R"({"id":"about"})");
}

}  // namespace
}  // namespace orlavo::shell
