// The one reading of a typed line: slash line or not, command word, arguments, the rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "slash/line.h"

namespace zumira::slash {
namespace {

// Checks how ParseSlashLine cuts a line: the text is trimmed but keeps its case, the word loses
// its first slash and is lowercased, and the remainder is given both as split arguments and as one
// uncut string. A second test covers BareHelpAsSlash, which lets a few bare words act as /help.
TEST(ParseSlashLine, WordArgumentsAndRest) {
  struct Case {
    std::string input;
    std::string text, word;
    std::vector<std::string> args;
    std::string rest;
  } cases[] = {
      {"/", "/", "", {}, ""},
      {"  /HeLp  ", "/HeLp", "help", {}, ""},
      {"/ help", "/ help", "", {"help"}, "help"},
      {"//help", "//help", "/help", {}, ""},
      {"/mo  gpt  x ", "/mo  gpt  x", "mo", {"gpt", "x"}, "gpt  x"},
      {"/menu\t363457 拿铁", "/menu\t363457 拿铁", "menu", {"363457", "拿铁"}, "363457 拿铁"},
      // A wide space ends the word as an ASCII one does.
      {"/MENU\u3000拿铁", "/MENU\u3000拿铁", "menu", {"拿铁"}, "拿铁"},
      {"/Ä x", "/Ä x", "ä", {"x"}, "x"},
  };
  // In "/mo  gpt  x " the arguments are gpt and x, while rest keeps the two blanks between them.
  for (const auto& c : cases) {
    auto line = ParseSlashLine(c.input);
    ASSERT_TRUE(line.has_value()) << c.input;
    EXPECT_EQ(line->text, c.text) << c.input;
    EXPECT_EQ(line->word, c.word) << c.input;
    EXPECT_EQ(line->args, c.args) << c.input;
    EXPECT_EQ(line->rest, c.rest) << c.input;
  }
  for (const char* input : {"", "   ", "help", "q", "帮我点一杯拿铁 /menu", "x/y"}) {
    EXPECT_FALSE(ParseSlashLine(input).has_value()) << input;
  }
}

TEST(BareHelpAsSlash, OnlyTheWholeWordsHelpAndQuestionMark) {
  struct Case {
    const char* input;
    const char* want;
  } cases[] = {
      {"help", "/help"},      {" HeLP ", "/help"}, {"?", "/help"},       {"h", "h"},
      {"help me", "help me"}, {"??", "??"},        {" /help ", "/help"}, {" 来杯拿铁 ", "来杯拿铁"},
  };
  // Input that is not a help word comes back trimmed, not untouched, as the last row shows.
  for (const auto& c : cases) EXPECT_EQ(BareHelpAsSlash(c.input), c.want) << c.input;
}

}  // namespace
}  // namespace zumira::slash
