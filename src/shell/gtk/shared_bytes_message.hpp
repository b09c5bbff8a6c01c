#pragma once
// The message that carries a large byte body from the window to the page's
// web process: its name, and its parameters (token, length) in GVariant form.
// The bytes themselves travel as the message's one file descriptor, a
// memfd of exactly `length` bytes.

namespace orlavo::shell::gtk {

inline constexpr const char* kSharedBytesMessage = "orlavo.shared-bytes";
inline constexpr const char* kSharedBytesParameters = "(st)";

}  // namespace orlavo::shell::gtk
