#pragma once
// Glob patterns over '/'-separated paths: "*" and "?" stay within one path
// component, a component "**" stands for any number of components (none too).

#include <string_view>

namespace orlavo::bridge {

enum class LetterCase { Exact, Ignored };

bool glob_matches(std::string_view pattern, std::string_view path, LetterCase letter_case = LetterCase::Exact);

}  // namespace orlavo::bridge
