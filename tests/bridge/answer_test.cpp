/*
 * Pins the exact JSON text the bridge gives for command errors, records and plain answers. Most
 * checks compare whole strings, so a change of key order, spacing or escaping fails here even when
 * the JSON still means the same.
 */
#include "bridge/answer.hpp"

#include <gtest/gtest.h>

#include "bridge/records.hpp"

namespace orlavo::bridge {
namespace {

TEST(CommandError, KindComesFirstAndUserCancelledHasNoMessage) {
  EXPECT_EQ(command_error_json(orlavo::image_failure("Memory limit exceeded")),
            R"({"kind":"img","message":"Memory limit exceeded"})");
  // Error number 2 is ENOENT on Linux. The raw string needs its own delimiter because the expected
  // text itself holds a parenthesis followed by a quote.
  EXPECT_EQ(command_error_json(orlavo::io_failure(2)),
            R"x({"kind":"io","message":"No such file or directory (os error 2)"})x");
  EXPECT_EQ(command_error_json(orlavo::general_failure("Could not calculate appropriate image bleed!")),
            R"({"kind":"general","message":"Could not calculate appropriate image bleed!"})");
  EXPECT_EQ(command_error_json(orlavo::user_cancelled()), R"({"kind":"userCancelled"})");
  // A save stopped by its Cancel and work given up for newer work are kinds of their own, with their text.
  EXPECT_EQ(command_error_json(orlavo::save_cancelled()), R"({"kind":"cancelled","message":"Save cancelled"})");
  EXPECT_EQ(command_error_json(orlavo::superseded_failure("The preview was replaced by a newer one")),
            R"({"kind":"superseded","message":"The preview was replaced by a newer one"})");
}

TEST(CommandError, MessagesAreEscapedAsJsonStrings) {
  // The argument holds a real newline and tab; the raw expected text holds a backslash and a
  // letter for each.
  EXPECT_EQ(command_error_json(orlavo::general_failure("a \"quoted\"\\path\nnext\ttab")),
            R"({"kind":"general","message":"a \"quoted\"\\path\nnext\ttab"})");
}

TEST(Records, ImageDetailsListTheFourFieldsInOrderAsIntegers) {
  EXPECT_EQ(to_json(ImageDetails{6000, 4000, 1950, 1350}),
            R"({"original_width":6000,"original_height":4000,"width":1950,"height":1350})");
  // The largest 32-bit value would come out as -1 if it passed through a signed 32-bit integer.
  EXPECT_EQ(to_json(ImageDetails{4294967295u, 0, 1, 1}),
            R"({"original_width":4294967295,"original_height":0,"width":1,"height":1})");
}

TEST(Records, SaveResultListsMessageThenFilePath) {
  EXPECT_EQ(to_json(bleed::SaveResult{"Image saved.", "/tmp/a b/ünï.png"}),
            R"({"message":"Image saved.","file_path":"/tmp/a b/ünï.png"})");
}

TEST(Answers, TextBecomesAJsonStringAndBadUtf8IsReplacedNotFatal) {
  EXPECT_EQ(text_answer("/home/u/photo.png").json, R"("/home/u/photo.png")");
  // Byte E9 opens a three-byte UTF-8 sequence, but a full stop follows, so that one byte becomes
  // U+FFFD (EF BF BD) and ".png" survives.
  EXPECT_EQ(text_answer("caf\xe9.png").json, "\"caf\xef\xbf\xbd.png\"");
  EXPECT_EQ(rejection_answer("Command x not found").json, R"("Command x not found")");
  EXPECT_EQ(rejection_answer("Command x not found").form, AnswerForm::Rejection);
  EXPECT_FALSE(rejection_answer("x").succeeded());
  EXPECT_FALSE(failure_answer(orlavo::user_cancelled()).succeeded());
  EXPECT_TRUE(bytes_answer({1, 2}).succeeded());
}

}  // namespace
}  // namespace orlavo::bridge
