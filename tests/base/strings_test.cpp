/*
 * Checks the text helpers on ASCII, multi-byte and invalid UTF-8 input, mostly as pairs of input
 * and expected result.
 */
#include "base/strings.h"

#include <gtest/gtest.h>

namespace zumira::base {
namespace {

TEST(Strings, TrimRemovesAsciiAndUnicodeSpaceOnly) {
  // The ideographic and no-break spaces are trimmed like ASCII blanks. A stray 0xff is no space,
  // so it stays and shields the blanks inside it.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  a b \t\r\n", "a b"}, {"\u3000拿铁\u00a0", "拿铁"},   {"", ""},
      {" \u2003 ", ""},        {"\xff x \xff", "\xff x \xff"}, {"中", "中"},
  };
  for (const auto& c : cases) EXPECT_EQ(Trim(c.in), c.want) << Quote(c.in);
  EXPECT_TRUE(IsBlank(" \t\u3000"));
  EXPECT_FALSE(IsBlank(" x "));
}

TEST(Strings, QuoteMatchesGoQuoting) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"abc", "\"abc\""},
      {"拿铁 latte", "\"拿铁 latte\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\t\r\a\b\f\v", "\"\\n\\t\\r\\a\\b\\f\\v\""},
      {std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
      {"\xff", "\"\\xff\""},
      {"\u00a0\u200b\u3000", "\"\\u00a0\\u200b\\u3000\""},
      {"\U0001F600", "\"\U0001F600\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want);
}

TEST(Strings, FieldsSplitAndCase) {
  EXPECT_EQ(Fields("  /store  39.9\t116.4 \u3000星巴克 "),
            (std::vector<std::string>{"/store", "39.9", "116.4", "星巴克"}));
  EXPECT_TRUE(Fields(" \t ").empty());
  // Split keeps the empty piece between two separators, whereas Fields treats a run of blanks as
  // one.
  EXPECT_EQ(Split("a,,b", ","), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(ToLowerASCII("HeLLo 拿铁"), "hello 拿铁");
  EXPECT_TRUE(EqualFoldASCII("Content-Type", "content-type"));
  EXPECT_FALSE(EqualFoldASCII("Content-Type", "content-typ"));
  EXPECT_EQ(ReplaceAll("a\r\nb\r\n", "\r\n", "\n"), "a\nb\n");
  EXPECT_TRUE(ValidUTF8("拿铁"));
  // These are the first two bytes of a three-byte character.
  EXPECT_FALSE(ValidUTF8("\xe6\x8b"));
  EXPECT_FALSE(ValidUTF8("\xed\xa0\x80"));  // surrogate
}

}  // namespace
}  // namespace zumira::base
