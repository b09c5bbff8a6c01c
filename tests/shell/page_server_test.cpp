// The page server: how a request of the web view becomes a call of the bridge
// or a file, and how each form of answer travels back.

#include "shell/page_server.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>

#include "shell/page_answer.hpp"

namespace orlavo::shell {
namespace {

// What the server handed to the shared path, kept so that a test can look at it and choose when,
// and with which result, to call `done`.
struct Shared {
  std::string token;
  std::size_t length = 0;
  const bridge::ByteBlock* block = nullptr;
  std::move_only_function<void(bool)> done;
};

// A block of the host, as the window's shared memory would be.
struct FilledBlock final : bridge::ByteBlock {
  // The flag lives outside the block, because a test reads it after the block has been destroyed.
  FilledBlock(std::size_t size, std::uint8_t value, bool* gone_flag) : memory(size, value), gone(gone_flag) {}
  ~FilledBlock() override { *gone = true; }
  std::span<std::uint8_t> bytes() override { return memory; }
  std::vector<std::uint8_t> memory;
  bool* gone;
};

// Stands in for both sides of the server: calls, shared bytes and responses are recorded and
// nothing is answered by itself. A test sends a request, answers the recorded call through its
// responder, and then looks at the responses.
class PageServerTest : public ::testing::Test {
 protected:
  PageServer server_{page_assets(), "orlavo://localhost", "main",
                     [this](bridge::Call call) { calls_.push_back(std::move(call)); },
                     [this](std::string token, std::span<const std::uint8_t> bytes, const bridge::ByteBlock* block,
                            std::move_only_function<void(bool)> done) {
                       // One slot is enough, as a test handles one shared answer at a time; it
                       // must be reset before the next, or an old one would be taken for new.
                       shared_ = Shared{std::move(token), bytes.size(), block, std::move(done)};
                     }};
  std::vector<bridge::Call> calls_;
  std::optional<Shared> shared_;
  std::vector<PageResponse> responses_;

  void serve(PageRequest request) {
    server_.serve(std::move(request), [this](PageResponse response) { responses_.push_back(std::move(response)); });
  }

  // By default this is a request the server accepts: a POST to its own host, sent by its own page.
  // Tests of refusals change one part of it.
  static PageRequest call_request(std::string path, std::string body,
                                  std::string content_type = "application/json",
                                  std::string page = "orlavo://localhost/") {
    return {"POST", "localhost", std::move(path), std::move(page), std::move(content_type),
            std::vector<std::uint8_t>(body.begin(), body.end())};
  }

  // Names are compared exactly, and a missing header gives an empty text, which differs from every
  // kind of answer the tests expect.
  static std::string header(const PageResponse& response, std::string_view name) {
    for (const auto& [key, value] : response.headers) {
      if (key == name) {
        return value;
      }
    }
    return {};
  }

  static std::string body(const PageResponse& response) {
    return std::string(response.body.begin(), response.body.end());
  }
};

// The name is the path after "/__invoke/" with its escapes decoded: %3A is a colon and %7C a bar.
// The content type decides between JSON text and raw bytes, and an empty JSON body becomes "{}",
// so that a command without arguments still gets an object.
TEST_F(PageServerTest, ACallReachesTheBridgeWithItsNameArgumentsAndCaller) {
  serve(call_request("/__invoke/plugin%3Alog%7Clog", R"({"level":3,"message":"é"})"));
  serve(call_request("/__invoke/select_file", ""));
  serve(call_request("/__invoke/get_image_dimensions", "\x01\x02", "application/octet-stream"));
  ASSERT_EQ(calls_.size(), 3u);
  EXPECT_EQ(calls_[0].name, "plugin:log|log");
  EXPECT_EQ(std::get<bridge::JsonArguments>(calls_[0].arguments).text, R"({"level":3,"message":"é"})");
  EXPECT_EQ(calls_[0].window_label, "main");
  EXPECT_EQ(calls_[0].origin, "orlavo://localhost");
  EXPECT_EQ(std::get<bridge::JsonArguments>(calls_[1].arguments).text, "{}");
  EXPECT_EQ(std::get<bridge::PayloadArguments>(calls_[2].arguments).bytes, (std::vector<std::uint8_t>{1, 2}));
  // A response is made when the call is answered, not when it is passed on.
  EXPECT_TRUE(responses_.empty());
  for (auto& call : calls_) {
    call.responder.answer(bridge::json_answer("null"));
  }
  EXPECT_EQ(responses_.size(), 3u);
}

// Failures and rejections also travel with status 200; the header is what separates them from
// results, since three of the four forms share the JSON content type.
TEST_F(PageServerTest, EachFormOfAnswerIsToldApartByItsHeader) {
  struct Case {
    bridge::Answer answer;
    std::string kind;
    std::string content_type;
    std::string body;
  };
  std::vector<Case> cases;
  cases.push_back({bridge::json_answer(R"({"width":1})"), "json", "application/json", R"({"width":1})"});
  cases.push_back({bridge::bytes_answer({9, 8, 7}), "bytes", "application/octet-stream", "\x09\x08\x07"});
  cases.push_back({bridge::failure_answer(orlavo::user_cancelled()), "error", "application/json",
                   R"({"kind":"userCancelled"})"});
  cases.push_back({bridge::rejection_answer("Command x not found"), "rejected", "application/json",
                   R"("Command x not found")"});
  // The loop variable is not const because each answer is moved into its responder.
  for (Case& c : cases) {
    SCOPED_TRACE(c.kind);
    responses_.clear();
    calls_.clear();
    serve(call_request("/__invoke/any", "{}"));
    ASSERT_EQ(calls_.size(), 1u);
    calls_[0].responder.answer(std::move(c.answer));
    ASSERT_EQ(responses_.size(), 1u);
    EXPECT_EQ(responses_[0].status, 200);
    EXPECT_EQ(header(responses_[0], kAnswerHeader), c.kind);
    EXPECT_EQ(responses_[0].content_type, c.content_type);
    EXPECT_EQ(body(responses_[0]), c.body);
  }
}

// One byte above kSharedBytesThreshold the bytes go to the shared path, and the response waits for
// `done`. With true the body is a small JSON text holding the token and length by which the bytes
// are announced; with false the bytes themselves are sent in the body, so the page gets them
// either way.
TEST_F(PageServerTest, LargeByteBodiesTakeTheSharedPathAndFallBackToTheBody) {
  for (const bool arrived : {true, false}) {
    SCOPED_TRACE(arrived);
    responses_.clear();
    calls_.clear();
    shared_.reset();
    serve(call_request("/__invoke/load_image_preview_bytes", R"({"path":"/a.png"})"));
    calls_[0].responder.answer(bridge::bytes_answer(std::vector<std::uint8_t>(kSharedBytesThreshold + 1, 5)));
    ASSERT_TRUE(shared_.has_value());
    EXPECT_EQ(shared_->length, kSharedBytesThreshold + 1);
    EXPECT_TRUE(responses_.empty()) << "answered before the bytes arrived";
    shared_->done(arrived);
    ASSERT_EQ(responses_.size(), 1u);
    if (arrived) {
      EXPECT_EQ(header(responses_[0], kAnswerHeader), "shared");
      const auto announced = nlohmann::json::parse(body(responses_[0]));
      EXPECT_EQ(announced["token"], shared_->token);
      EXPECT_EQ(announced["length"], kSharedBytesThreshold + 1);
    } else {
      EXPECT_EQ(header(responses_[0], kAnswerHeader), "bytes");
      EXPECT_EQ(responses_[0].body.size(), kSharedBytesThreshold + 1);
    }
  }
  // At the threshold the bytes stay in the body.
  responses_.clear();
  // The earlier round left its call and shared record behind; without clearing them, calls_[0]
  // would be the old call and the check for no sharing would fail.
  calls_.clear();
  shared_.reset();
  serve(call_request("/__invoke/load_image_preview_bytes", "{}"));
  calls_[0].responder.answer(bridge::bytes_answer(std::vector<std::uint8_t>(kSharedBytesThreshold, 5)));
  EXPECT_FALSE(shared_.has_value());
  EXPECT_EQ(header(responses_.at(0), kAnswerHeader), "bytes");
}

// The server must keep the block alive until `done` is called, as the platform may still be using
// it. Afterwards the block goes in both outcomes, but with false its bytes must reach the response
// body first.
TEST_F(PageServerTest, BytesInAHostBlockGoWithTheBlockWhichIsLetGoOnceTheyArrived) {
  for (const bool arrived : {true, false}) {
    SCOPED_TRACE(arrived);
    responses_.clear();
    calls_.clear();
    shared_.reset();
    bool gone = false;
    serve(call_request("/__invoke/load_image_preview_bytes", R"({"path":"/a.jpg"})"));
    auto block = std::make_unique<FilledBlock>(kSharedBytesThreshold + 4, 7, &gone);
    // The address is taken before the block is moved into the answer; comparing it later shows
    // that the same block was handed on and not a copy.
    const bridge::ByteBlock* given = block.get();
    calls_[0].responder.answer(bridge::bytes_answer(std::move(block)));
    ASSERT_TRUE(shared_.has_value());
    EXPECT_EQ(shared_->block, given);
    EXPECT_EQ(shared_->length, kSharedBytesThreshold + 4);
    EXPECT_FALSE(gone) << "let go before the platform was done with it";
    shared_->done(arrived);
    ASSERT_EQ(responses_.size(), 1u);
    EXPECT_TRUE(gone) << "kept after the answer";
    if (arrived) {
      EXPECT_EQ(header(responses_[0], kAnswerHeader), "shared");
    } else {
      EXPECT_EQ(header(responses_[0], kAnswerHeader), "bytes");
      EXPECT_EQ(responses_[0].body, std::vector<std::uint8_t>(kSharedBytesThreshold + 4, 7));
    }
  }
}

// The sending page must have the server's own origin: a foreign page and an empty one are both
// rejected, and the text names the decoded command. The last two requests fail earlier checks: a
// command path asked for with GET gives 405, and another host gives 404 even for a file that
// exists.
TEST_F(PageServerTest, CallsFromElsewhereNeverReachTheBridge) {
  serve(call_request("/__invoke/select_file", "{}", "application/json", "https://example.com/page"));
  serve(call_request("/__invoke/plugin%3Alog%7Clog", "{}", "application/json", ""));
  ASSERT_EQ(responses_.size(), 2u);
  EXPECT_EQ(header(responses_[0], kAnswerHeader), "rejected");
  EXPECT_EQ(body(responses_[0]), R"("Command select_file not allowed by ACL")");
  EXPECT_EQ(body(responses_[1]), R"("Command plugin:log|log not allowed by ACL")");

  PageRequest get = call_request("/__invoke/select_file", "");
  get.method = "GET";
  serve(std::move(get));
  PageRequest other_host = call_request("/index.html", "");
  other_host.host = "example.com";
  serve(std::move(other_host));
  EXPECT_EQ(responses_.at(2).status, 405);
  EXPECT_EQ(responses_.at(3).status, 404);
  // Four requests, four responses, and no call: refusals are answered without the bridge.
  EXPECT_TRUE(calls_.empty());
}

// A path outside "/__invoke/" is looked up among the embedded files; "/" gives the start page,
// known here by its "app" element.
TEST_F(PageServerTest, OtherPathsAreFilesOfThePage) {
  serve({"GET", "localhost", "/", "orlavo://localhost/", "", {}});
  ASSERT_EQ(responses_.size(), 1u);
  EXPECT_EQ(responses_[0].status, 200);
  EXPECT_EQ(responses_[0].content_type, "text/html");
  EXPECT_NE(body(responses_[0]).find("id=\"app\""), std::string::npos);
  EXPECT_TRUE(calls_.empty());
}

// The path, query and fragment are cut off but a port stays, as it is part of the origin.
// "about:blank" has no host and gives an empty origin, which cannot equal the server's own.
TEST(OriginOf, KeepsSchemeAndHost) {
  EXPECT_EQ(origin_of("orlavo://localhost/index.html?x#y"), "orlavo://localhost");
  EXPECT_EQ(origin_of("orlavo://localhost"), "orlavo://localhost");
  EXPECT_EQ(origin_of("https://orlavo.app:8443/a"), "https://orlavo.app:8443");
  EXPECT_EQ(origin_of("about:blank"), "");
}

}  // namespace
}  // namespace orlavo::shell
