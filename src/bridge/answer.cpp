/*
 * Builds the answer for each outcome of a call, pairing a form with either JSON text or bytes.
 * Failures and plain texts pass through json_string, so their quoting and escaping happen in one
 * place.
 */
#include "bridge/answer.hpp"

#include <nlohmann/json.hpp>

namespace orlavo::bridge {

std::string json_string(std::string_view text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string command_error_json(const orlavo::Failure& failure) {
  std::string json = R"({"kind":)" + json_string(orlavo::kind_name(failure.kind));
  // A cancellation carries its kind alone, without a message.
  if (failure.kind != orlavo::FailureKind::UserCancelled) {
    json += R"(,"message":)" + json_string(failure.message);
  }
  json += '}';
  return json;
}

// A block takes precedence over the vector. The span owns nothing, so it must not be used after
// the answer's storage is gone.
std::span<const std::uint8_t> Answer::byte_span() const {
  if (block) {
    return block->bytes();
  }
  return bytes;
}

Answer json_answer(std::string json_text) { return {AnswerForm::Json, std::move(json_text), {}, {}}; }
Answer text_answer(std::string_view text) { return {AnswerForm::Json, json_string(text), {}, {}}; }
Answer bytes_answer(std::vector<std::uint8_t> bytes) { return {AnswerForm::Bytes, {}, std::move(bytes), {}}; }
Answer bytes_answer(std::unique_ptr<ByteBlock> block) { return {AnswerForm::Bytes, {}, {}, std::move(block)}; }
Answer failure_answer(const orlavo::Failure& failure) {
  return {AnswerForm::CommandError, command_error_json(failure), {}, {}};
}
Answer rejection_answer(std::string_view text) { return {AnswerForm::Rejection, json_string(text), {}, {}}; }

}  // namespace orlavo::bridge
