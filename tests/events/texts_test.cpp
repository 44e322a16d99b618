/*
 * Checks the text helpers: TextLength counts bytes and treats a null text as empty, Concat joins
 * its parts in order with null parts adding nothing, and Digits writes an integer in decimal, with
 * a leading minus sign for negatives.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/events/texts.h"

namespace quorvel::ui {
namespace {

TEST(Texts, LengthCountsBytesAndTreatsMissingAsEmpty) {
  EXPECT_EQ(TextLength(nullptr), 0u);
  EXPECT_EQ(TextLength(""), 0u);
  EXPECT_EQ(TextLength("abc"), 3u);
  EXPECT_EQ(TextLength("\xC4\xFA\xB5\xC4\xB3\xCC\xD0\xF2\xCE\xAA\xA3\xBA"), 12u);  // 您的程序为： in GBK
  EXPECT_EQ(TextLength("\xE4\xBD\xA0\xE7\x9A\x84"), 6u);  // 你的 in UTF-8
}

TEST(Texts, ConcatJoinsInOrderWithMissingTextsEmpty) {
  struct Case {
    std::initializer_list<const char*> parts;
    std::string joined;
  };
  const Case cases[] = {
      {{"a"}, "a"},
      {{""}, ""},
      {{nullptr}, ""},
      {{"ab", nullptr, "c", ""}, "abc"},
      {{"C:\\x y\\", "\xD6\xD0\xCE\xC4", ".exe"}, "C:\\x y\\\xD6\xD0\xCE\xC4.exe"},
  };
  for (const Case& c : cases) {
    const Text joined = Concat(c.parts);
    // A join never yields a null Text, even when its only part is null or empty.
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(std::string(joined.get()), c.joined);
  }
}

TEST(Texts, DigitsAreDecimal) {
  EXPECT_STREQ(Digits(64).get(), "64");
  EXPECT_STREQ(Digits(32).get(), "32");
  EXPECT_STREQ(Digits(0).get(), "0");
  EXPECT_STREQ(Digits(-1).get(), "-1");
}

}  // namespace
}  // namespace quorvel::ui
