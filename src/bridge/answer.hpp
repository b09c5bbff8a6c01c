#pragma once
// The one answer of a call, in the form the page receives it.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"
#include "bridge/byte_blocks.hpp"

namespace orlavo::bridge {

enum class AnswerForm {
  Json,          // success: a record, a text or a facility's value, as JSON text
  Bytes,         // success: pixel data as a raw byte body
  CommandError,  // a command body (or a facility) failed: the CommandError object
  Rejection,     // the bridge refused the call before any body ran: a bare JSON string
};

struct Answer {
  AnswerForm form = AnswerForm::Json;
  std::string json;                 // every form but Bytes
  std::vector<std::uint8_t> bytes;  // Bytes only, on the heap
  std::shared_ptr<ByteBlock> block;  // Bytes only, instead: written into a block of the host

  bool succeeded() const { return form == AnswerForm::Json || form == AnswerForm::Bytes; }
  // The bytes of a Bytes answer, wherever they are.
  std::span<const std::uint8_t> byte_span() const;
};

Answer json_answer(std::string json_text);
Answer text_answer(std::string_view text);
Answer bytes_answer(std::vector<std::uint8_t> bytes);
Answer bytes_answer(std::unique_ptr<ByteBlock> block);
Answer failure_answer(const orlavo::Failure& failure);
Answer rejection_answer(std::string_view text);

// `text` as a JSON string. Bytes that are not UTF-8 (a file name on a system
// that allows them) become U+FFFD instead of making the answer unreadable.
std::string json_string(std::string_view text);

// {"kind":K,"message":M}, or {"kind":"userCancelled"} alone.
std::string command_error_json(const orlavo::Failure& failure);

}  // namespace orlavo::bridge
