#pragma once
// Text as it may stand in one line of the log: whatever a record carries
// (a file name, a page's message), the line stays one line of UTF-8.

#include <string>
#include <string_view>

namespace orlavo {

// Control characters other than tab written as escapes ("\n", "\r", "\x1b"),
// and every byte that is not part of well-formed UTF-8 as U+FFFD. Any other
// text comes back as it is.
std::string printable_log_text(std::string_view text);

}  // namespace orlavo
