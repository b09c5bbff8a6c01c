// The four bleed commands through the real runner: bad arguments are refused
// before any dialog opens or any file is read. Commands of one shape (the two
// outer-bleed previews, the outer save, the inner save) read source, width,
// height and bleed in that order, so the same bad arguments must give each of
// them the same refusal: at the first bad key, in the same words, only the
// command's name and its own key names differing.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/invoke_runner.hpp"

namespace orlavo::test {
namespace {

enum class Type { Text, F32, U32 };

struct Key {
  std::string_view name;
  Type type;
};

struct BleedCommand {
  std::string_view name;
  std::array<Key, 4> keys;  // in the order they are read
};

constexpr std::array<Key, 4> kOuterPreviewKeys = {
    {{"path", Type::Text}, {"printWidthInches", Type::F32}, {"printHeightInches", Type::F32},
     {"bleedSizeInches", Type::F32}}};

const BleedCommand kBleedCommands[] = {
    {"load_image_with_bleed_image_details", kOuterPreviewKeys},
    {"load_image_with_bleed_bytes", kOuterPreviewKeys},
    {"download_image_with_bleed",
     {{{"sourcePath", Type::Text}, {"printWidthInches", Type::F32}, {"printHeightInches", Type::F32},
       {"bleedSizeInches", Type::F32}}}},
    {"download_image_with_inner_bleed_added",
     {{{"sourcePath", Type::Text}, {"finalWidthPx", Type::U32}, {"finalHeightPx", Type::U32},
       {"bleedSizeInches", Type::F32}}}},
};

nlohmann::json good_value(Type type) {
  switch (type) {
    case Type::Text: return "/no/such/folder/source.png";
    case Type::F32: return 0.125;
    case Type::U32: return 1200;
  }
  return nullptr;
}

// A bad value for a key, or nothing for a key left out, and the reason the
// refusal gives for it.
struct Bad {
  std::optional<nlohmann::json> value;
  std::string reason;
};

std::vector<Bad> bad_values(const BleedCommand& command, const Key& key) {
  const std::string missing =
      "command " + std::string(command.name) + " missing required key " + std::string(key.name);
  switch (key.type) {
    case Type::Text:
      return {{std::nullopt, missing},
              {nullptr, "expected a string, found null"},
              {5, "expected a string, found the number 5"},
              {nlohmann::json::array({"/a.png"}), "expected a string, found an array"}};
    case Type::F32:
      return {{std::nullopt, missing},
              {nullptr, "expected a 32-bit float, found null"},
              {"8", "expected a 32-bit float, found the string \"8\""},
              {true, "expected a 32-bit float, found the boolean true"}};
    case Type::U32: {
      const std::string expected = "expected an unsigned 32-bit integer written without fraction or exponent, found ";
      return {{std::nullopt, missing},
              {nullptr, expected + "null"},
              {1200.5, expected + "the number 1200.5"},
              {-1, expected + "the number -1, which is out of range"},
              {4294967296, expected + "the number 4294967296, which is out of range"}};
    }
  }
  return {};
}

std::string refusal(const BleedCommand& command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command.name) + "`: " +
         std::string(reason);
}

// A refusal: exit status 2, the text as the answer, nothing logged. A call that
// reached the save dialog would have come back userCancelled instead.
void expect_refused(const std::vector<std::string>& arguments, const std::string& text) {
  const InvokeResult result = run_invoke(arguments);
  EXPECT_EQ(result.exit_code, 2) << result.out;
  EXPECT_EQ(result.err, "");
  const auto answer = nlohmann::json::parse(result.out, nullptr, false);
  ASSERT_TRUE(answer.is_object() && answer.contains("rejected")) << result.out;
  EXPECT_EQ(answer["rejected"], text);
}

TEST(RunnerBleedRejections, TheFirstBadKeyInReadingOrderIsRefusedAlikeByEveryCommandOfAShape) {
  for (const BleedCommand& command : kBleedCommands) {
    for (std::size_t bad_index = 0; bad_index < command.keys.size(); ++bad_index) {
      const Key& bad_key = command.keys[bad_index];
      for (const Bad& bad : bad_values(command, bad_key)) {
        // Keys before the bad one are good; keys after it are bad too, and must not be the one reported.
        nlohmann::json arguments = nlohmann::json::object();
        for (std::size_t i = 0; i < command.keys.size(); ++i) {
          if (i < bad_index) {
            arguments[command.keys[i].name] = good_value(command.keys[i].type);
          } else if (i > bad_index) {
            arguments[command.keys[i].name] = nlohmann::json::array();
          } else if (bad.value) {
            arguments[bad_key.name] = *bad.value;
          }
        }
        SCOPED_TRACE(std::string(command.name) + " " + arguments.dump());
        expect_refused({std::string(command.name), arguments.dump()}, refusal(command, bad_key.name, bad.reason));
      }
    }
  }
}

TEST(RunnerBleedRejections, ArgumentsThatAreNoObjectAreRefusedAtTheSourceKey) {
  for (const BleedCommand& command : kBleedCommands) {
    SCOPED_TRACE(command.name);
    const std::string source(command.keys[0].name);
    const std::string name(command.name);
    const std::string missing = "command " + name + " missing required key " + source;
    for (const std::string json : {"[]", "null", "\"/a.png\"", "8"}) {
      expect_refused({name, json}, refusal(command, source, missing));
    }
    expect_refused({"--payload-bytes", "/dev/null", name},
                   refusal(command, source,
                           "command " + name + " expected a value for key " + source +
                               " but the IPC call used a bytes payload"));

    const InvokeResult not_json = run_invoke({name, R"({"path":)"});
    EXPECT_EQ(not_json.exit_code, 2);
    EXPECT_TRUE(not_json.out.starts_with(R"({"rejected":"invalid args for command `)" + name +
                                         "`: the arguments are not JSON ("))
        << not_json.out;
  }
}

TEST(RunnerBleedRejections, GoodArgumentsPassDecodingAndStrayMembersAreIgnored) {
  for (const BleedCommand& command : kBleedCommands) {
    nlohmann::json arguments = {{"stray", nullptr}, {"Path", 1}};
    for (const Key& key : command.keys) {
      arguments[key.name] = good_value(key.type);
    }
    SCOPED_TRACE(std::string(command.name) + " " + arguments.dump());
    // The source does not exist, and the save dialog is cancelled: either way a
    // CommandError from the body, not a refusal.
    const InvokeResult result = run_invoke({std::string(command.name), arguments.dump()});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.out.starts_with(R"({"error":{"kind":)")) << result.out;
  }
}

TEST(RunnerBleedRejections, TheOptionalFillIsReadAfterTheBleedAndABadOneIsRefused) {
  const struct {
    nlohmann::json value;
    std::string reason;  // empty: accepted
  } fills[] = {
      {nullptr, ""},
      {"stretch", ""},
      {"mirror", ""},
      {"edge", ""},
      {"#A0B0C0", ""},
      {"content", ""},
      {5, "expected a string, found the number 5"},
      {"sparkle", "Unknown bleed fill \"sparkle\": use stretch, mirror, edge, #RRGGBB or content"},
      {"#12345", "Unknown bleed fill \"#12345\": use stretch, mirror, edge, #RRGGBB or content"},
      {"Mirror", "Unknown bleed fill \"Mirror\": use stretch, mirror, edge, #RRGGBB or content"},
  };
  for (const BleedCommand& command : kBleedCommands) {
    for (const auto& fill : fills) {
      nlohmann::json arguments = {{"fill", fill.value}};
      for (const Key& key : command.keys) {
        arguments[key.name] = good_value(key.type);
      }
      SCOPED_TRACE(std::string(command.name) + " " + arguments.dump());
      if (fill.reason.empty()) {
        const InvokeResult result = run_invoke({std::string(command.name), arguments.dump()});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(result.out.starts_with(R"({"error":{"kind":)")) << result.out;
      } else {
        expect_refused({std::string(command.name), arguments.dump()}, refusal(command, "fill", fill.reason));
      }
    }
    // A bad bleed is still the first refusal.
    nlohmann::json arguments = {{"fill", "sparkle"}};
    for (const Key& key : command.keys) {
      arguments[key.name] = key.name == "bleedSizeInches" ? nlohmann::json("x") : good_value(key.type);
    }
    expect_refused({std::string(command.name), arguments.dump()},
                   refusal(command, "bleedSizeInches", "expected a 32-bit float, found the string \"x\""));
  }
}

}  // namespace
}  // namespace orlavo::test
