/*
 * Builds the bleed request of a call from its named arguments. The source path comes first, then
 * the size keys that the mode calls for, the bleed, the fill, the optional choices, the print
 * colour and the page; the first refusal ends the reading, so this order decides which of several
 * bad keys is reported. One PrintChoices value travels through these steps and gathers the
 * request, the output options and a flag for print-shop choices. At the end that flag, inverted,
 * becomes the request's mode_rule_only.
 */
#include "bridge/bleed_arguments.hpp"

#include <utility>

#include "bridge/pdf_page_sources.hpp"

namespace orlavo::bridge {

namespace {

// Null counts as absent, so a page may send "unit": null and still be read by the inch keys.
bool present(const ArgumentReader& arguments, std::string_view key) {
  return arguments.optional_member(key) != nullptr;
}

// A JSON number, kept in double precision (millimetres are divided by 25.4 before rounding to float).
Decoded<double> number(const ArgumentReader& arguments, std::string_view key) {
  const auto value = arguments.member(key);
  if (!value) {
    return std::unexpected(value.error());
  }
  if (!(*value)->is_number()) {
    return std::unexpected(arguments.reject(key, wrong_type("a number", **value)));
  }
  return (*value)->get<double>();
}

// The default of inches takes effect for hasBleedUnit alone: the callers for unit and bleedUnit
// first make sure that the key is present.
Decoded<bleed::LengthUnit> unit(const ArgumentReader& arguments, std::string_view key) {
  const nlohmann::json* value = arguments.optional_member(key);
  if (value == nullptr) {
    return bleed::LengthUnit::inches;
  }
  if (value->is_string()) {
    if (auto parsed = bleed::parse_length_unit(value->get<std::string>())) {
      return *parsed;
    }
  }
  return std::unexpected(arguments.reject(key, "expected \"in\" or \"mm\", found " + describe_json_value(*value)));
}

// The request as it is read, and whether any print-shop choice was given.
struct PrintChoices {
  // Raised by a unit, bleedUnit, fit, hasBleed, cropMarks or jpegQuality that is present, even if
  // it repeats a default, and by printOutput when the colour request is then wanted. The fill,
  // outputCondition, intent and page leave it alone.
  bool given = false;
  bleed::PrintRequest request;
  bleed::OutputOptions output;
};

// The print colour keys, after the others.
Decoded<PrintChoices> read_colour(const ArgumentReader& arguments, PrintChoices choices) {
  bleed::ColourRequest& colour = choices.output.colour;
  const nlohmann::json* output = arguments.optional_member("printOutput");
  if (output != nullptr) {
    // A value that is not a string becomes empty text, which matches no choice and so reaches the
    // same refusal as an unknown word.
    const std::string text = output->is_string() ? output->get<std::string>() : std::string();
    if (text == "pdfx4") {
      colour.pdfx = bleed::PdfX::x4;
    } else if (text == "pdfx1a") {
      // This choice sets two fields, the PDF/X kind and CMYK; "pdfx4" sets the kind alone.
      colour.pdfx = bleed::PdfX::x1a;
      colour.cmyk = true;
    } else if (text == "cmyk") {
      colour.cmyk = true;
    } else if (text != "rgb") {
      return std::unexpected(arguments.reject(
          "printOutput", "expected \"rgb\", \"pdfx4\", \"pdfx1a\" or \"cmyk\", found " + describe_json_value(*output)));
    }
    choices.given = choices.given || colour.wanted();
  }
  if (const nlohmann::json* condition = arguments.optional_member("outputCondition")) {
    // Only an empty or non-string value is refused here. The text is kept as given, whether it is
    // a known name or a path.
    if (!condition->is_string() || condition->get<std::string>().empty()) {
      return std::unexpected(arguments.reject(
          "outputCondition", "expected \"fogra39\", \"gracol\", \"swop\" or the path of a printer's .icc profile, found " +
                                 describe_json_value(*condition)));
    }
    colour.condition = condition->get<std::string>();
  }
  if (const nlohmann::json* intent = arguments.optional_member("intent")) {
    const std::string text = intent->is_string() ? intent->get<std::string>() : std::string();
    if (text != "relative" && text != "perceptual") {
      return std::unexpected(
          arguments.reject("intent", "expected \"relative\" or \"perceptual\", found " + describe_json_value(*intent)));
    }
    colour.intent = text == "perceptual" ? bleed::RenderingIntent::perceptual : bleed::RenderingIntent::relative;
  }
  return choices;
}

// The optional keys after the sizes and the bleed.
Decoded<PrintChoices> read_choices(const ArgumentReader& arguments, PrintChoices choices) {
  if (const nlohmann::json* fit = arguments.optional_member("fit")) {
    // A non-string and an unknown word both end as nullopt, so one refusal serves both.
    const auto parsed = fit->is_string() ? bleed::parse_fit(fit->get<std::string>()) : std::nullopt;
    if (!parsed) {
      return std::unexpected(
          arguments.reject("fit", "expected \"keep\", \"crop\" or \"extend\", found " + describe_json_value(*fit)));
    }
    choices.request.fit = *parsed;
    choices.given = true;
  }
  // hasBleedUnit is looked at only when hasBleed is there; alone it is ignored, even if malformed.
  if (present(arguments, "hasBleed")) {
    const auto value = number(arguments, "hasBleed");
    if (!value) {
      return std::unexpected(value.error());
    }
    const auto has_unit = unit(arguments, "hasBleedUnit");
    if (!has_unit) {
      return std::unexpected(has_unit.error());
    }
    // Written as a negated comparison so that NaN would be refused as well. 0 passes and still
    // counts as a choice given.
    if (!(*value >= 0)) {
      return std::unexpected(arguments.reject("hasBleed", "expected a number of 0 or more, found " +
                                                              describe_json_value(*arguments.optional_member("hasBleed"))));
    }
    choices.request.existing_bleed = bleed::Length{*value, *has_unit};
    choices.given = true;
  }
  if (const nlohmann::json* marks = arguments.optional_member("cropMarks")) {
    if (!marks->is_boolean()) {
      return std::unexpected(arguments.reject("cropMarks", wrong_type("a boolean", *marks)));
    }
    choices.request.marks = marks->get<bool>();
    choices.given = true;
  }
  if (const nlohmann::json* quality = arguments.optional_member("jpegQuality")) {
    if (quality->is_string() && quality->get<std::string>() == "best") {
      // Replaces the whole output options, colour included. The colour keys must therefore be read
      // after this one, or "best" would wipe them out.
      choices.output = bleed::kBestForPrint;
    } else if (quality->is_number_integer() && quality->get<std::int64_t>() >= 1 && quality->get<std::int64_t>() <= 100) {
      choices.output.jpeg_quality = static_cast<int>(quality->get<std::int64_t>());
    } else {
      return std::unexpected(arguments.reject(
          "jpegQuality", "expected a whole number of 1 to 100 or \"best\", found " + describe_json_value(*quality)));
    }
    choices.given = true;
  }
  return read_colour(arguments, std::move(choices));
}

// The bleed: `bleedSize` in `bleedUnit` when a unit is given, else `bleedSizeInches`.
Decoded<void> read_bleed(const ArgumentReader& arguments, PrintChoices& choices) {
  // The presence of bleedUnit decides which key is required; the other one is not read, so sending
  // both is no error.
  if (!present(arguments, "bleedUnit")) {
    const auto bleed = arguments.f32("bleedSizeInches");
    if (!bleed) {
      return std::unexpected(bleed.error());
    }
    // f32() served to refuse a bad value; the number is fetched again as a double, so 0.1 is not
    // first rounded to a float. The pointer cannot be null, since f32() has just found a number
    // under this key. The given flag stays as it was: plain inches are no print-shop choice.
    choices.request.bleed = {arguments.optional_member("bleedSizeInches")->get<double>(), bleed::LengthUnit::inches};
    return {};
  }
  const auto bleed_unit = unit(arguments, "bleedUnit");
  if (!bleed_unit) {
    return std::unexpected(bleed_unit.error());
  }
  const auto value = number(arguments, "bleedSize");
  if (!value) {
    return std::unexpected(value.error());
  }
  choices.request.bleed = {*value, *bleed_unit};
  choices.given = true;
  return {};
}

// The optional `fill`: absent or null is the stretch.
Decoded<bleed::BleedFill> read_fill(const ArgumentReader& arguments) {
  const nlohmann::json* value = arguments.optional_member("fill");
  if (value == nullptr) {
    return bleed::BleedFill{};
  }
  if (!value->is_string()) {
    return std::unexpected(arguments.reject("fill", wrong_type("a string", *value)));
  }
  // The text is kept in a variable because the refusal quotes from it too, after parsing has
  // failed.
  const auto text = value->get<std::string>();
  const auto fill = bleed::parse_bleed_fill(text);
  if (!fill) {
    return std::unexpected(arguments.reject("fill", bleed::bad_fill_message(text)));
  }
  return *fill;
}

// The print size: `printWidth` and `printHeight` in `unit` when a unit is
// given, else `printWidthInches` and `printHeightInches`.
Decoded<void> read_print_size(const ArgumentReader& arguments, PrintChoices& choices) {
  // With a unit, both sizes are taken in that unit and the inch keys are ignored. The request is
  // filled only after all three keys have been read.
  if (present(arguments, "unit")) {
    const auto size_unit = unit(arguments, "unit");
    if (!size_unit) {
      return std::unexpected(size_unit.error());
    }
    const auto width = number(arguments, "printWidth");
    if (!width) {
      return std::unexpected(width.error());
    }
    const auto height = number(arguments, "printHeight");
    if (!height) {
      return std::unexpected(height.error());
    }
    choices.request.unit = *size_unit;
    choices.request.width = *width;
    choices.request.height = *height;
    choices.given = true;
    return {};
  }
  // Read as 32-bit floats for their refusals; the plan takes the same floats from the numbers.
  for (const std::string_view key : {"printWidthInches", "printHeightInches"}) {
    if (const auto value = arguments.f32(key); !value) {
      return std::unexpected(value.error());
    }
  }
  choices.request.width = arguments.optional_member("printWidthInches")->get<double>();
  choices.request.height = arguments.optional_member("printHeightInches")->get<double>();
  return {};
}

// The final size in pixels.
Decoded<void> read_final_size(const ArgumentReader& arguments, PrintChoices& choices) {
  // Pixels must be written as whole numbers: 2550 passes, 2550.0 does not. Zero is let through at
  // this point.
  const auto width = arguments.u32("finalWidthPx");
  if (!width) {
    return std::unexpected(width.error());
  }
  const auto height = arguments.u32("finalHeightPx");
  if (!height) {
    return std::unexpected(height.error());
  }
  choices.request.final_width = *width;
  choices.request.final_height = *height;
  return {};
}

}  // namespace

Decoded<BleedArguments> read_bleed_arguments(const ArgumentReader& arguments, bleed::PrintMode mode,
                                             std::string_view source_key) {
  auto source_path = arguments.text(source_key);
  if (!source_path) {
    return std::unexpected(source_path.error());
  }
  PrintChoices choices;
  // Only the keys of the chosen mode are read; those of the other mode are ignored if sent.
  const auto size =
      mode == bleed::PrintMode::size ? read_print_size(arguments, choices) : read_final_size(arguments, choices);
  if (!size) {
    return std::unexpected(size.error());
  }
  if (const auto bleed = read_bleed(arguments, choices); !bleed) {
    return std::unexpected(bleed.error());
  }
  const auto fill = read_fill(arguments);
  if (!fill) {
    return std::unexpected(fill.error());
  }
  // The choices are moved in and come back in the result, so from here on only `read` holds them;
  // the fill is set there and not on `choices`.
  auto read = read_choices(arguments, std::move(choices));
  if (!read) {
    return std::unexpected(read.error());
  }
  const auto page = read_page(arguments);
  if (!page) {
    return std::unexpected(page.error());
  }
  read->request.fill = *fill;
  // For example, printWidthInches, printHeightInches and bleedSizeInches alone leave this true,
  // while adding "cropMarks": false makes it false. It has to be set after every reader that can
  // raise the flag.
  read->request.mode_rule_only = !read->given;
  return BleedArguments{std::move(*source_path), *page, mode, std::move(read->request), read->output};
}

// The page goes along with the path, so the answer depends on both; a failure is a Failure here,
// not a Rejection, as the arguments were already accepted.
orlavo::Result<std::string> read_from(const BleedArguments& request) {
  return page_source_path(request.source_path, request.page);
}

}  // namespace orlavo::bridge
