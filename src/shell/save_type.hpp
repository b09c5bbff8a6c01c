#pragma once
// The save dialog's type and the name typed in it kept in step: choosing a
// type puts its extension on the name, typing a known extension picks its
// type, and a name accepted without one gets the chosen type's. The filters
// are a save dialog's: the first holds every type, each after it one type.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/platform.hpp"

namespace orlavo::shell {

// The filter of one type (after the first) whose extensions hold the
// extension of `name` (any case), or the first filter when only it does;
// nothing for a name without a known extension.
std::optional<std::size_t> type_of_name(std::string_view name, std::span<const FileDialogFilter> filters);

// `name` once filter `chosen` is picked: unchanged when the filter already
// takes its extension (or has none); otherwise with the filter's first
// extension in place of a known type's, or added after a name without one.
std::string name_for_type(std::string_view name, std::span<const FileDialogFilter> filters, std::size_t chosen);

// The path accepted with filter `chosen`: unchanged when its name has a known
// extension (the extension typed picks the type) or is empty; otherwise with
// the chosen filter's first extension added.
std::string path_with_type(std::string_view path, std::span<const FileDialogFilter> filters, std::size_t chosen);

}  // namespace orlavo::shell
