/*
 * Drives the dispatcher with scripted calls and checks which answers come back, how often and in
 * what order. The fixture builds the calls, and its responder stores an answer under the call's id
 * before logging it. The fake dialogs and window facilities write to the same log, so the order of
 * work across threads can be read from one list. Tests wait for a log entry before reading an
 * answer that another thread may still be producing. Save dialogs stay open until the test closes
 * them, which lets it look at the dispatcher in the middle of a save.
 */
#include "bridge/dispatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>

#include "bridge/pixel_data.hpp"
#include "bridge/policy/web_settings.hpp"
#include "bridge/save_report.hpp"
#include "support/temp_dir.hpp"
#include "support/test_images.hpp"

namespace orlavo::bridge {
namespace {

using namespace std::chrono_literals;

// What happened, in order, across every thread.
class EventLog {
 public:
  void add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    // Waiters look for different events, so all of them are woken and check again for their own.
    changed_.notify_all();
  }
  // Waits (at most a generous while, so a hang fails instead of blocking) for `event`.
  bool wait_for(const std::string& event) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping too, so an event logged before the wait began is
    // found at once. The result is false only when the time ran out without the event.
    return changed_.wait_for(lock, 60s, [&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); });
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // An event that was not logged gives the length of the list. A position below events().size()
  // therefore proves presence, and one equal to it proves absence. A comparison of two positions
  // proves the first event happened, but is also true when the second did not.
  std::size_t position(const std::string& event) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::find(events_.begin(), events_.end(), event) - events_.begin());
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

// Save dialogs wait for the test to close them; open dialogs answer at once.
class GatedDialogs final : public FileDialogs {
 public:
  explicit GatedDialogs(EventLog& log) : log_(log) {}

  std::optional<std::string> choose_file_to_open(const OpenDialog& dialog) override {
    log_.add("open dialog " + std::string(dialog.filters.at(0).name));
    return "/chosen/by the user/ünï.png";
  }
  std::optional<std::string> choose_file_to_save(const SaveDialog& dialog) override {
    // Dialogs are numbered from 1 in the order they open, and the number goes into the log so that
    // a test can wait for one particular dialog.
    const int number = ++save_dialogs_;
    log_.add("save dialog " + std::to_string(number) + " " + std::string(dialog.filters.at(0).name));
    std::unique_lock lock(mutex_);
    // A dialog returns once as many closings as its own number have been granted: dialog 2 stays
    // open while closed_count_ is 1. Because closings are counted, one granted before the dialog
    // starts to wait is not lost.
    closed_.wait(lock, [&] { return closed_count_ >= number; });
    if (tell_report_) {
      // What a save's engine would see on this thread: its stop, and where its rows go.
      const SaveReport& report = current_save_report();
      // Logged before the dialog returns, so this entry comes ahead of the "answered" entry of the
      // same save.
      log_.add(report.stop.stop_requested() ? "save stopped" : "save not stopped");
      if (report.on_rows) {
        report.on_rows(600, 1350);
      }
    }
    return std::nullopt;  // cancelled
  }
  // Call this before the save whose dialog should report; the flag is read on whichever thread
  // runs the dialog, hence the atomic.
  void tell_report() { tell_report_ = true; }
  void close_next_save_dialog() {
    std::lock_guard lock(mutex_);
    ++closed_count_;
    closed_.notify_all();
  }

 private:
  EventLog& log_;
  std::atomic<int> save_dialogs_{0};
  std::mutex mutex_;
  std::condition_variable closed_;
  int closed_count_ = 0;
  std::atomic<bool> tell_report_{false};
};

// Logs a request first and answers it second, both before returning, so the facility's entry
// stands ahead of the call's "answered" entry. Its log entries carry the JSON as dump() prints it,
// without spaces and with sorted keys, and the tests compare that text exactly.
class RecordingFacilities final : public WindowFacilities {
 public:
  explicit RecordingFacilities(EventLog& log) : log_(log) {}

  void run(std::string_view operation, const nlohmann::json& arguments, FacilityAnswer answer) override {
    log_.add("facility " + std::string(operation) + " " + arguments.dump());
    answer(nlohmann::json(true));
  }
  void open_address(const std::string& address, FacilityAnswer answer) override {
    log_.add("open address " + address);
    answer(nlohmann::json(nullptr));
  }
  void open_file(const std::string& path, FacilityAnswer answer) override {
    log_.add("open file " + path);
    answer(nlohmann::json(nullptr));
  }
  void send_event(std::string_view name, const nlohmann::json& payload) override {
    log_.add("event " + std::string(name) + " " + payload.dump());
  }

 private:
  EventLog& log_;
};

// Shared state of one test. The log is declared first because the dialogs and facilities keep a
// reference to it. Responders point back at the fixture, so it must be declared before the
// dispatcher and thus outlive it.
struct Fixture {
  EventLog log;
  GatedDialogs dialogs{log};
  RecordingFacilities facilities{log};
  std::mutex mutex;
  // Keeps a list for each id instead of a single answer, so that a second answer to the same call
  // shows up and does not overwrite the first.
  std::map<std::string, std::vector<Answer>> answers;  // by call id

  // The defaults describe a call from the main window and the page's own origin; tests override
  // the last two to play a stranger.
  Call call(std::string id, std::string name, std::string json = "{}", std::string window = "main",
            std::string origin = std::string(bridge::kPageOrigin)) {
    return Call{.name = std::move(name),
                .arguments = JsonArguments{std::move(json)},
                .window_label = std::move(window),
                .origin = std::move(origin),
                .responder = Responder([this, id](Answer answer) {
                  {
                    // The answer is stored before "answered <id>" is logged. Once wait_for() has
                    // seen that entry the answer is there to be read; the other order would let a
                    // test look too early. The inner scope releases this mutex before the log
                    // takes its own.
                    std::lock_guard lock(mutex);
                    answers[id].push_back(std::move(answer));
                  }
                  log.add("answered " + id);
                })};
  }
  // The reference stays usable after the lock is gone, because a std::map does not move its
  // entries when other ids are added.
  const Answer& only_answer(const std::string& id) {
    std::lock_guard lock(mutex);
    EXPECT_EQ(answers[id].size(), 1u) << id;
    return answers[id].front();
  }
};

// Building the text through the JSON library escapes quotes and backslashes in the path.
std::string path_json(const std::string& key, const std::string& path) {
  return nlohmann::json{{key, path}}.dump();
}

TEST(Dispatcher, FiftyTaskCommandsOnOneSourceAnswerIdenticallyAndOnce) {
  test::TempDir dir;
  const std::string source = test::write_photo_png(dir.file("source.png"), 64, 48);
  // PNG is lossless, so the pixels of the same generated photo serve as the expected preview of
  // the file.
  const std::vector<std::uint8_t> expected_preview = rgba_pixel_data(test::make_photo(64, 48));
  Fixture f;
  {
    Dispatcher dispatcher(f.dialogs, f.facilities, 4);
    for (int i = 0; i < 50; ++i) {
      // Even numbers ask for the dimensions and odd ones for the preview, 25 of each, so two kinds
      // of work on one source overlap on the 4 threads.
      const bool sizes = i % 2 == 0;
      dispatcher.dispatch(f.call("call " + std::to_string(i), sizes ? "get_image_dimensions" : "load_image_preview_bytes",
                                 path_json("path", source)));
    }
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(f.log.wait_for("answered call " + std::to_string(i)));
    }
  }  // the dispatcher has finished everything: a second answer would be here by now
  for (int i = 0; i < 50; ++i) {
    const Answer& answer = f.only_answer("call " + std::to_string(i));
    if (i % 2 == 0) {
      EXPECT_EQ(answer.form, AnswerForm::Json);
      EXPECT_EQ(answer.json, R"({"original_width":64,"original_height":48,"width":64,"height":48})");
    } else {
      EXPECT_EQ(answer.form, AnswerForm::Bytes);
      EXPECT_TRUE(answer.bytes == expected_preview) << "call " << i;
    }
  }
}

// Blocks on the heap that remember how many were asked for; `give` false: none to give.
class CountingBlocks final : public ByteBlocks {
 public:
  explicit CountingBlocks(bool give) : give_(give) {}
  std::unique_ptr<ByteBlock> allocate(std::size_t size) override {
    // Counted before the refusal, so a request that gets no block is counted as well.
    ++asked;
    if (!give_) {
      return nullptr;
    }
    struct HeapBlock final : ByteBlock {
      // Filled with 0xEE so that pixels the preview fails to write stand out against the expected
      // ones.
      explicit HeapBlock(std::size_t size) : memory(size, 0xEE) {}
      std::span<std::uint8_t> bytes() override { return memory; }
      std::vector<std::uint8_t> memory;
    };
    return std::make_unique<HeapBlock>(size);
  }
  // Atomic because the dispatcher may ask from its own threads while the test holds the object.
  std::atomic<int> asked = 0;

 private:
  bool give_;
};

TEST(Dispatcher, PreviewPixelsAreWrittenIntoTheHostsBlocksAndOnTheHeapWithoutThem) {
  test::TempDir dir;
  const std::string source = test::write_photo_png(dir.file("source.png"), 64, 48);
  const std::vector<std::uint8_t> expected_preview = rgba_pixel_data(test::make_photo(64, 48));
  for (const bool give : {true, false}) {
    SCOPED_TRACE(give);
    Fixture f;
    // Declared before the dispatcher, which is given its address and must be gone before it is.
    CountingBlocks blocks(give);
    {
      Dispatcher dispatcher(f.dialogs, f.facilities, 2, &blocks);
      dispatcher.dispatch(f.call("preview", "load_image_preview_bytes", path_json("path", source)));
      dispatcher.dispatch(f.call("missing", "load_image_preview_bytes", path_json("path", dir.file("none.png"))));
      ASSERT_TRUE(f.log.wait_for("answered preview"));
      ASSERT_TRUE(f.log.wait_for("answered missing"));
    }
    const Answer& answer = f.only_answer("preview");
    ASSERT_EQ(answer.form, AnswerForm::Bytes);
    // The answer carries a block exactly when the host gave one; byte_span() below reads the
    // pixels from either place.
    EXPECT_EQ(answer.block != nullptr, give);
    EXPECT_TRUE(std::ranges::equal(answer.byte_span(), expected_preview));
    // The count is 1 in both rounds: the preview asks once, even if it is refused, and the missing
    // file adds nothing.
    EXPECT_EQ(blocks.asked, 1) << "a source that does not open asks for no block";
    EXPECT_EQ(f.only_answer("missing").form, AnswerForm::CommandError);
  }
}

TEST(Dispatcher, NothingIsDispatchedUntilASaveHasAnswered) {
  Fixture f;
  // With 4 threads there are idle ones during the save, so calls that wait do so by rule and not
  // for lack of a thread.
  Dispatcher dispatcher(f.dialogs, f.facilities, 4);
  const std::string save_args =
      R"({"sourcePath":"/nowhere/source.png","printWidthInches":6,"printHeightInches":4,"bleedSizeInches":0.25})";

  dispatcher.dispatch(f.call("save 1", "download_image_with_bleed", save_args));
  ASSERT_TRUE(f.log.wait_for("save dialog 1 Save To"));
  // These arrive while the save dialog is open; dispatch() returns at once for each.
  dispatcher.dispatch(f.call("message", "plugin:dialog|message", R"({"message":"a"})"));
  dispatcher.dispatch(f.call("select", "select_file"));
  dispatcher.dispatch(f.call("unknown", "no_such_command"));
  // The second save uses the other saving command and sits in the middle of the held calls, so the
  // test sees both commands hold back what follows.
  dispatcher.dispatch(f.call("save 2", "download_image_with_inner_bleed_added",
                             R"({"sourcePath":"/nowhere/source.png","finalWidthPx":1800,"finalHeightPx":1200,"bleedSizeInches":0.25})"));
  dispatcher.dispatch(f.call("ask", "plugin:dialog|ask", R"({"message":"b"})"));
  // Gives a call that was wrongly let through time to reach the log before the log is compared.
  std::this_thread::sleep_for(50ms);
  // The whole log is compared, so even the unknown command, which needs neither dialog nor
  // facility, must still be unanswered.
  EXPECT_EQ(f.log.events(), std::vector<std::string>{"save dialog 1 Save To"});

  f.dialogs.close_next_save_dialog();
  ASSERT_TRUE(f.log.wait_for("save dialog 2 Save To"));
  // Waited for separately, since nothing here fixes where the answer of select_file falls among
  // the others.
  ASSERT_TRUE(f.log.wait_for("answered select"));
  // The held calls went out in their order, after the first save's answer and
  // before the second save, which again holds back the call behind it.
  EXPECT_LT(f.log.position("answered save 1"), f.log.position("facility plugin:dialog|message {\"message\":\"a\"}"));
  EXPECT_LT(f.log.position("facility plugin:dialog|message {\"message\":\"a\"}"), f.log.position("answered unknown"));
  EXPECT_LT(f.log.position("answered unknown"), f.log.position("save dialog 2 Save To"));
  // Taken while save dialog 2 is still open, so the "ask" call behind it must not have reached the
  // facilities.
  const auto before_second_answer = f.log.events();
  EXPECT_EQ(std::count(before_second_answer.begin(), before_second_answer.end(),
                       std::string("facility plugin:dialog|ask {\"message\":\"b\"}")),
            0);

  f.dialogs.close_next_save_dialog();
  ASSERT_TRUE(f.log.wait_for("answered ask"));
  EXPECT_LT(f.log.position("answered save 2"), f.log.position("facility plugin:dialog|ask {\"message\":\"b\"}"));

  // The source does not exist, yet the answer is the cancellation: closing the dialog settles the
  // save before the file matters.
  EXPECT_EQ(f.only_answer("save 1").json, R"({"kind":"userCancelled"})");
  EXPECT_EQ(f.only_answer("save 2").json, R"({"kind":"userCancelled"})");
  EXPECT_EQ(f.only_answer("select").json, R"("/chosen/by the user/ünï.png")");
  EXPECT_EQ(f.only_answer("unknown").json, R"("Command no_such_command not found")");
  EXPECT_EQ(f.only_answer("message").json, "true");
}

TEST(Dispatcher, CancelSaveIsAnsweredAtOnceAndStopsOnlyTheSaveUnderWay) {
  Fixture f;
  // Makes each dialog log the stop state of its save and send one row count, 600 of 1350.
  f.dialogs.tell_report();
  Dispatcher dispatcher(f.dialogs, f.facilities, 4);
  const std::string save_args =
      R"({"sourcePath":"/nowhere/source.png","printWidthInches":6,"printHeightInches":4,"bleedSizeInches":0.25})";
  // No save under way: answered, nothing stopped later.
  dispatcher.dispatch(f.call("early cancel", "cancel_save"));
  ASSERT_TRUE(f.log.wait_for("answered early cancel"));

  dispatcher.dispatch(f.call("save 1", "download_image_with_bleed", save_args));
  ASSERT_TRUE(f.log.wait_for("save dialog 1 Save To"));
  // Dispatched ahead of the cancel, to show that the cancel overtakes calls that are already held.
  dispatcher.dispatch(f.call("held", "select_file"));
  dispatcher.dispatch(f.call("cancel", "cancel_save"));
  // Answered while the save still holds every other call back.
  ASSERT_TRUE(f.log.wait_for("answered cancel"));
  EXPECT_EQ(f.only_answer("cancel").json, "null");
  // A position equal to the length of the list means the event is absent, so select_file is still
  // held although the later cancel was answered.
  EXPECT_EQ(f.log.position("answered held"), f.log.events().size());
  f.dialogs.close_next_save_dialog();
  ASSERT_TRUE(f.log.wait_for("answered held"));
  // Also proves that the stop reached the save, since a missing "save stopped" would have the
  // highest position possible.
  EXPECT_LT(f.log.position("save stopped"), f.log.position("answered save 1"));
  // The rows the save tells go to the page as an event.
  EXPECT_LT(f.log.position(R"(event save-progress {"rowsDone":600,"rowsTotal":1350})"), f.log.events().size());

  // The next save starts unstopped.
  dispatcher.dispatch(f.call("save 2", "download_image_with_bleed", save_args));
  ASSERT_TRUE(f.log.wait_for("save dialog 2 Save To"));
  f.dialogs.close_next_save_dialog();
  ASSERT_TRUE(f.log.wait_for("answered save 2"));
  // Had the earlier stop lingered, the dialog would have logged "save stopped" a second time and
  // this entry would be missing.
  EXPECT_LT(f.log.position("save not stopped"), f.log.position("answered save 2"));
}

TEST(Dispatcher, ARejectedSaveReleasesTheHeldCallsWithoutOpeningItsDialog) {
  Fixture f;
  Dispatcher dispatcher(f.dialogs, f.facilities, 2);
  // The width is written as 3000.0, a floating-point number in JSON, where the accepted save in
  // the test above has a whole number. The answer is a Rejection, not the CommandError a cancelled
  // save gets.
  dispatcher.dispatch(f.call("save", "download_image_with_inner_bleed_added",
                             R"({"sourcePath":"x","finalWidthPx":3000.0,"finalHeightPx":1,"bleedSizeInches":0})"));
  dispatcher.dispatch(f.call("message", "plugin:dialog|message", "{}"));
  // No test code closes a dialog here, so this answer can only arrive if the save ended without
  // waiting for one.
  ASSERT_TRUE(f.log.wait_for("answered message"));
  EXPECT_EQ(f.only_answer("save").form, AnswerForm::Rejection);
  for (const auto& event : f.log.events()) {
    EXPECT_FALSE(event.starts_with("save dialog")) << event;
  }
}

TEST(Dispatcher, TheCommandsAreNeverCheckedButFacilitiesOnlyForTheMainPage) {
  Fixture f;
  Dispatcher dispatcher(f.dialogs, f.facilities, 2);
  // One of the program's own commands, sent from both a foreign window and a foreign origin, is
  // still carried out.
  dispatcher.dispatch(f.call("command elsewhere", "select_file", "{}", "other", "https://example.com"));
  // The next two calls each change one thing, first the window and then the origin, to show that
  // either alone is enough for a refusal.
  dispatcher.dispatch(f.call("other window", "plugin:dialog|message", "{}", "other"));
  dispatcher.dispatch(f.call("other origin", "plugin:dialog|message", "{}", "main", "https://example.com"));
  dispatcher.dispatch(f.call("not granted", "plugin:window|set_title", R"({"value":"x"})"));
  dispatcher.dispatch(f.call("granted, not offered", "plugin:fs|read_file", R"({"path":"/etc/passwd"})"));
  // Only select_file is waited for. The refusals are read straight away, so the test counts on
  // dispatch() having answered them before it returned.
  ASSERT_TRUE(f.log.wait_for("answered command elsewhere"));

  EXPECT_EQ(f.only_answer("command elsewhere").json, R"("/chosen/by the user/ünï.png")");
  EXPECT_EQ(f.only_answer("other window").json, R"("Command plugin:dialog|message not allowed by ACL")");
  EXPECT_EQ(f.only_answer("other origin").json, R"("Command plugin:dialog|message not allowed by ACL")");
  EXPECT_EQ(f.only_answer("not granted").json, R"("Command plugin:window|set_title not allowed by ACL")");
  EXPECT_EQ(f.only_answer("granted, not offered").json, R"("Command plugin:fs|read_file not allowed by ACL")");
  for (const auto& event : f.log.events()) {
    EXPECT_FALSE(event.starts_with("facility")) << event;
  }
}

TEST(Dispatcher, TheOpenerHandsOnlyWhatIsInsideItsScopeToTheWindow) {
  Fixture f;
  Dispatcher dispatcher(f.dialogs, f.facilities, 2);
  // The scheme takes 8 characters, so page.substr(8) below starts at the host and gives the same
  // address under http.
  const std::string page = "https://" + std::string(bridge::kWebHost) + "/content/orlavo/index.html";
  dispatcher.dispatch(f.call("usage", "plugin:opener|open_url", path_json("url", page + "#usage")));
  dispatcher.dispatch(f.call("insecure", "plugin:opener|open_url", path_json("url", "http://" + page.substr(8))));
  // The capital extension checks that the scope compares extensions without regard to case.
  dispatcher.dispatch(f.call("png", "plugin:opener|open_path", path_json("path", "/home/u/out.PNG")));
  dispatcher.dispatch(f.call("gif", "plugin:opener|open_path", path_json("path", "/home/u/out.gif")));
  dispatcher.dispatch(f.call("no path", "plugin:opener|open_path", "{}"));

  EXPECT_TRUE(f.only_answer("usage").succeeded());
  EXPECT_TRUE(f.only_answer("png").succeeded());
  // The log reads: open address, answered usage, answered insecure, open file, answered png,
  // answered gif, answered no path. That puts the two openings at indexes 0 and 3, and it holds
  // because these calls are answered within dispatch().
  EXPECT_EQ(f.log.events()[0], "open address " + page + "#usage");
  EXPECT_EQ(f.log.events()[3], "open file /home/u/out.PNG");
  for (const char* refused : {"insecure", "gif"}) {  // GIF is read, never written
    const Answer& answer = f.only_answer(refused);
    EXPECT_EQ(answer.form, AnswerForm::CommandError) << refused;
    EXPECT_TRUE(answer.json.starts_with(R"({"kind":"general","message":"Not allowed to open )")) << answer.json;
  }
  EXPECT_EQ(f.only_answer("no path").json,
            R"("invalid args `path` for command `plugin:opener|open_path`: command plugin:opener|open_path missing required key path")");
  EXPECT_EQ(f.log.events().size(), 7u);  // two openings and five answers
}

TEST(Dispatcher, ACallDroppedWithoutAnAnswerStillGetsOne) {
  // A promise takes one value and throws on a second, so this also checks that no more than one
  // answer is delivered. The responder is destroyed at the end of its inner scope, before get() is
  // called, so the answer must come from its destruction.
  std::promise<Answer> delivered;
  { Responder responder([&](Answer answer) { delivered.set_value(std::move(answer)); }); }
  const Answer answer = delivered.get_future().get();
  EXPECT_EQ(answer.json, R"({"kind":"general","message":"The call was dropped without an answer."})");
}

}  // namespace
}  // namespace orlavo::bridge
