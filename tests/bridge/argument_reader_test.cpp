/*
 * Checks how a command's arguments are read one key at a time, as a 32-bit integer, a 32-bit float
 * or a text, and how each refusal is worded. Each test builds a reader from a command name and
 * either JSON text or a bytes payload, then asks for a key and gets a value or an error text. The
 * wording depends on the cause: a wrong value, a missing key, a bytes payload, or text that cannot
 * be taken as JSON at all.
 */
#include "bridge/argument_reader.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace orlavo::bridge {
namespace {

// The reader is often a temporary that is gone by the next statement, so the results the tests
// keep must not refer back into it.
ArgumentReader reader(std::string json, std::string_view command = "download_image_with_inner_bleed_added") {
  return ArgumentReader(command, JsonArguments{std::move(json)});
}

// Holds only for the default command of reader() and the key finalWidthPx; a change to either must
// be made here too.
const std::string kU32Prefix =
    "invalid args `finalWidthPx` for command `download_image_with_inner_bleed_added`: ";

TEST(ArgumentReader, UnsignedIntegersMustBeWholeNumbersWithoutFractionOrExponent) {
  struct Case {
    std::string json;
    // Empty means the text must be refused.
    std::optional<std::uint32_t> accepted;
  };
  // The spelling decides, not the value: 3000.0 and 3e3 equal 3000 and are still refused, while -0
  // passes as 0. The limits are tried on both sides, 4294967295 and 4294967296, and
  // 18446744073709551616 is 2^64, one more than even a 64-bit unsigned integer holds.
  const Case cases[] = {
      {"3000", 3000u},
      {"0", 0u},
      {"4294967295", 4294967295u},
      {"-0", 0u},
      {"3000.5", std::nullopt},
      {"3000.0", std::nullopt},
      {"3e3", std::nullopt},
      {"3E3", std::nullopt},
      {"-1", std::nullopt},
      {"4294967296", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"\"3000\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[3000]", std::nullopt},
      {"{}", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto value = reader(R"({"finalWidthPx":)" + c.json + "}").u32("finalWidthPx");
    if (c.accepted) {
      ASSERT_TRUE(value) << c.json << ": " << value.error().text;
      EXPECT_EQ(*value, *c.accepted) << c.json;
    } else {
      ASSERT_FALSE(value) << c.json;
      EXPECT_TRUE(value.error().text.starts_with(kU32Prefix)) << value.error().text;
      // The reader's explanation names what it expected; never the missing-key reason.
      EXPECT_NE(value.error().text.find("expected an unsigned 32-bit integer"), std::string::npos)
          << value.error().text;
    }
  }
}

TEST(ArgumentReader, ExplanationsNameTheValueFoundAndWhetherItIsOutOfRange) {
  // -1 is written as a whole number, so only its range is wrong and the text says so; 3000.5 fails
  // by its form and gets no word about range.
  EXPECT_EQ(reader(R"({"finalWidthPx":-1})").u32("finalWidthPx").error().text,
            kU32Prefix + "expected an unsigned 32-bit integer written without fraction or exponent, "
                         "found the number -1, which is out of range");
  EXPECT_EQ(reader(R"({"finalWidthPx":3000.5})").u32("finalWidthPx").error().text,
            kU32Prefix + "expected an unsigned 32-bit integer written without fraction or exponent, "
                         "found the number 3000.5");
  // A member that is present but null is a wrong type here, not a missing key.
  EXPECT_EQ(reader(R"({"path":null})", "get_image_dimensions").text("path").error().text,
            "invalid args `path` for command `get_image_dimensions`: expected a string, found null");
  EXPECT_EQ(reader(R"({"path":["a"]})", "get_image_dimensions").text("path").error().text,
            "invalid args `path` for command `get_image_dimensions`: expected a string, found an array");
}

TEST(ArgumentReader, FloatsTakeAnyNumberAsTheNearest32BitFloat) {
  struct Case {
    std::string json;
    float expected;
  };
  // Fractions and exponents are welcome here, unlike for integers. 16777217 is 2^24 + 1, halfway
  // between the floats 16777216 and 16777218, and the tie goes to the even one, 16777216.
  const Case cases[] = {
      {"8", 8.0f},
      {"-2", -2.0f},
      {"0.25", 0.25f},
      {"2.5e-1", 0.25f},
      {"0.1", 0.1f},
      {"16777217", 16777216.0f},  // nearest float
      {"4294967296", 4294967296.0f},
  };
  for (const auto& c : cases) {
    const auto value = reader(R"({"bleedSizeInches":)" + c.json + "}").f32("bleedSizeInches");
    ASSERT_TRUE(value) << c.json;
    // Compared exactly, without a tolerance: 0.1 has to land on the same float as the literal
    // 0.1f.
    EXPECT_EQ(*value, c.expected) << c.json;
  }
  for (const std::string refused : {"null", "\"8\"", "false", "[]", "{}"}) {
    const auto value = reader(R"({"bleedSizeInches":)" + refused + "}").f32("bleedSizeInches");
    ASSERT_FALSE(value) << refused;
    EXPECT_NE(value.error().text.find("expected a 32-bit float, found"), std::string::npos) << value.error().text;
  }
  // A number no 32-bit float can hold is out of range, not infinity.
  for (const std::string huge : {"1e39", "-1e39", "1e300"}) {
    // The largest finite float is about 3.4e38. These numbers still fit a double, so they parse as
    // JSON and go out of range only when narrowed.
    const auto value = reader(R"({"bleedSizeInches":)" + huge + "}").f32("bleedSizeInches");
    ASSERT_FALSE(value) << huge;
    // The number is quoted as the JSON library prints it, 1e+39 for 1e39, so the expected text is
    // built by the same library.
    EXPECT_EQ(value.error().text, "invalid args `bleedSizeInches` for command `download_image_with_inner_bleed_added`: "
                                  "expected a 32-bit float, found the number " + nlohmann::json::parse(huge).dump() +
                                  ", which is out of range");
  }
}

TEST(ArgumentReader, AMissingMemberOrANonObjectIsTheMissingKeyReason) {
  const std::string missing =
      "invalid args `path` for command `get_image_dimensions`: command get_image_dimensions missing required key path";
  // "Path" shows that keys are matched by case. The last four are valid JSON but not objects, so
  // they have no members, and the string "path" is not mistaken for the key.
  for (const std::string json : {"{}", R"({"Path":"x"})", "[]", "\"path\"", "null", "3"}) {
    const auto value = reader(json, "get_image_dimensions").text("path");
    ASSERT_FALSE(value) << json;
    EXPECT_EQ(value.error().text, missing) << json;
  }
}

TEST(ArgumentReader, ABytesPayloadIsRefusedForEveryKey) {
  const ArgumentReader payload("get_image_dimensions", PayloadArguments{{1, 2, 3}});
  EXPECT_EQ(payload.text("path").error().text,
            "invalid args `path` for command `get_image_dimensions`: command get_image_dimensions expected a value "
            "for key path but the IPC call used a bytes payload");
  // Asking for an optional member gives nothing here instead of the refusal.
  EXPECT_FALSE(payload.optional_member("path"));
}

// Text that is not JSON has no keys to blame: the refusal names the command
// alone, whichever key was asked first. Text nested past the limit is refused
// the same way before anything walks it.
TEST(ArgumentReader, TextThatIsNotJsonIsRefusedAsAWhole) {
  // Only the start is compared, since what follows the bracket is the reason the parsing failed.
  const auto value = reader("{\"path\":", "get_image_dimensions").text("path");
  ASSERT_FALSE(value);
  EXPECT_TRUE(value.error().text.starts_with("invalid args for command `get_image_dimensions`: the arguments are not JSON ("))
      << value.error().text;

  // The brackets balance and path itself is a good string, so depth alone causes the refusal, even
  // though the nesting sits in a member nobody asks for.
  const std::string deep = R"({"path":"/a.png","x":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
  const ArgumentReader nested("get_image_dimensions", JsonArguments{deep});
  EXPECT_EQ(nested.text("path").error().text,
            "invalid args for command `get_image_dimensions`: the arguments are not JSON (nested deeper than 64 levels)");
  // Brackets inside strings are text, not nesting.
  const std::string quoted = R"({"path":")" + std::string(1000, '[') + R"("})";
  // 1000 brackets are far past the limit of 64, so a count that overlooked quotes would refuse
  // this text.
  EXPECT_EQ(*ArgumentReader("get_image_dimensions", JsonArguments{quoted}).text("path"), std::string(1000, '['));
}

TEST(ArgumentReader, TextsComeBackExactlyAndStrayMembersAreIgnored) {
  // sourcePath has a type text() would refuse, but a member is judged only when it is asked for.
  const auto args = reader(R"({"path":"/tmp/a b/ünï \"q\".png","stray":[1,2],"sourcePath":5})");
  EXPECT_EQ(*args.text("path"), "/tmp/a b/ünï \"q\".png");
  EXPECT_FALSE(args.optional_member("missing"));
  EXPECT_TRUE(args.optional_member("stray"));
  // For an optional member null counts as absent, while text() reports null as a wrong type.
  EXPECT_FALSE(reader(R"({"line":null})").optional_member("line"));
}

}  // namespace
}  // namespace orlavo::bridge
