/*
 * Turns a bridge answer into a response for the page. The JSON forms share one builder and differ
 * in the header value, while bytes go out as an octet stream. Command errors and rejections are
 * marked by that header alone; no status is set here.
 */
#include "shell/page_answer.hpp"

#include <fmt/format.h>

namespace orlavo::shell {

namespace {

constexpr std::string_view kJsonType = "application/json";
constexpr std::string_view kBytesType = "application/octet-stream";

PageResponse json_response(std::string_view answer_kind, std::string json) {
  PageResponse response;
  response.content_type = std::string(kJsonType);
  response.headers.emplace_back(kAnswerHeader, answer_kind);
  response.body.assign(json.begin(), json.end());
  return response;
}

}  // namespace

PageResponse page_response_for(bridge::Answer answer) {
  switch (answer.form) {
    case bridge::AnswerForm::Json:
      return json_response("json", std::move(answer.json));
    case bridge::AnswerForm::Bytes: {
      PageResponse response;
      response.content_type = std::string(kBytesType);
      response.headers.emplace_back(kAnswerHeader, "bytes");
      // Bytes in a block have to be copied into the body; those the answer holds itself are moved.
      if (answer.block) {
        const auto bytes = answer.block->bytes();
        response.body.assign(bytes.begin(), bytes.end());
      } else {
        response.body = std::move(answer.bytes);
      }
      return response;
    }
    case bridge::AnswerForm::CommandError:
      return json_response("error", std::move(answer.json));
    case bridge::AnswerForm::Rejection:
      return json_response("rejected", std::move(answer.json));
  }
  // Reached only with a value outside the cases above.
  return json_response("rejected", bridge::json_string("The answer has an unknown form"));
}

PageResponse shared_bytes_response(std::string_view token, std::size_t length) {
  // Doubled braces stand for single ones in fmt: token shared-7 with 2000000 bytes gives
  // {"token":"shared-7","length":2000000}.
  return json_response("shared", fmt::format(R"({{"token":{},"length":{}}})", bridge::json_string(token), length));
}

}  // namespace orlavo::shell
