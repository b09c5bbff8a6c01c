/*
 * Reads the sheet keys of a request into one SheetArguments, stopping at the first key that is
 * wrong. Without `sheet` the reading ends at once, so the other keys are then not looked at, even
 * when malformed. Keys with a fixed set of names go through one helper that tells an absent key
 * from a wrong one; its caller fills in the default.
 */
#include "bridge/sheet_arguments.hpp"

namespace orlavo::bridge {

namespace {

// An optional key that must be one of the texts `parse` takes.
template <class T, class Parse>
Decoded<std::optional<T>> named(const ArgumentReader& arguments, std::string_view key, Parse parse,
                                std::string_view expected) {
  const nlohmann::json* value = arguments.optional_member(key);
  if (value == nullptr) {
    return std::optional<T>{};
  }
  // A value that is not a string and a string that `parse` does not know both fall through to the
  // refusal below.
  if (value->is_string()) {
    if (auto parsed = parse(value->get<std::string>())) {
      return std::optional<T>{*parsed};
    }
  }
  return std::unexpected(arguments.reject(key, "expected " + std::string(expected) + ", found " +
                                                   describe_json_value(*value)));
}

}  // namespace

Decoded<std::optional<SheetArguments>> read_sheet_arguments(const ArgumentReader& arguments, bool marks) {
  const auto sheet = named<bleed::SheetSize>(
      arguments, "sheet", [](std::string_view text) -> std::optional<bleed::SheetSize> {
        const bleed::SheetSize* found = bleed::find_sheet_size(text);
        return found ? std::optional<bleed::SheetSize>(*found) : std::nullopt;
      },
      "a sheet's name (\"a4\", \"a3\", \"letter\", \"legal\", \"tabloid\", \"sra3\", \"12x18\" or \"13x19\")");
  if (!sheet) {
    return std::unexpected(sheet.error());
  }
  // Two layers: the outer Decoded tells a refusal, the inner optional whether a sheet was asked
  // for. Success with nothing inside is the plain single print.
  if (!*sheet) {
    return std::optional<SheetArguments>{};
  }
  SheetArguments read;
  read.request.sheet = **sheet;
  read.request.cut_marks = marks;
  const auto cut = named<bleed::CutStyle>(arguments, "cut", bleed::parse_cut_style, "\"single\" or \"double\"");
  if (!cut) {
    return std::unexpected(cut.error());
  }
  read.request.cut = cut->value_or(bleed::CutStyle::single);
  const auto cutter =
      named<bleed::CutterMarks>(arguments, "cutter", bleed::parse_cutter_marks, "\"none\", \"3-mark\" or \"4-mark\"");
  if (!cutter) {
    return std::unexpected(cutter.error());
  }
  read.request.cutter = cutter->value_or(bleed::CutterMarks::none);
  if (const nlohmann::json* back = arguments.optional_member("back")) {
    // An empty text is refused, so a `back` that is set holds some path.
    if (!back->is_string() || back->get<std::string>().empty()) {
      return std::unexpected(arguments.reject("back", "expected the path of a picture, found " + describe_json_value(*back)));
    }
    read.back = back->get<std::string>();
  }
  const auto flip = named<bleed::Flip>(arguments, "flip", bleed::parse_flip, "\"long\" or \"short\"");
  if (!flip) {
    return std::unexpected(flip.error());
  }
  read.back_request.flip = flip->value_or(bleed::Flip::long_edge);
  if (const nlohmann::json* pictures = arguments.optional_member("pictures")) {
    const auto refuse = [&] {
      return std::unexpected(arguments.reject(
          "pictures", "expected a list of the pictures' paths, found " + describe_json_value(*pictures)));
    };
    // An empty list is refused because an empty `pictures` already stands for the source repeated;
    // [] would otherwise pass for an absent key.
    if (!pictures->is_array() || pictures->empty()) {
      return refuse();
    }
    for (const nlohmann::json& path : *pictures) {
      // One bad path refuses the whole deck, and the refusal describes the list, not the entry.
      if (!path.is_string() || path.get<std::string>().empty()) {
        return refuse();
      }
      read.pictures.push_back(path.get<std::string>());
    }
  }
  return std::optional<SheetArguments>{std::move(read)};
}

}  // namespace orlavo::bridge
