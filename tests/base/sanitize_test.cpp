#include "base/sanitize.h"

#include <gtest/gtest.h>

#include "base/strings.h"

namespace zumira::base {
namespace {

TEST(StripControls, RemovesSequencesAndControlsKeepsText) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain 拿铁 ☕ text", "plain 拿铁 ☕ text"},
      {"a\nb\tc", "a\nb\tc"},
      {"line\r\nnext\rover", "line\nnextover"},
      {"\x1b[31mred\x1b[0m", "red"},
      {"\x1b[2K\x1b[1A\x1b[32mOK\x1b[0m", "OK"},
      {"\x1b]0;owned title\x07"
       "after",
       "after"},
      {"\x1b]52;c;cGF5bG9hZA==\x1b\\copied?", "copied?"},
      {"\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\", "link"},
      {"\x1bPq#0;2;0;0;0\x1b\\dcs", "dcs"},
      {"\x1b_apc\x07\x1b^pm\x07\x1bXsos\x07z", "z"},
      {"\x1b(Bcharset\x1b"
       "7saved\x1b"
       "c",
       "charsetsaved"},
      {"bell\x07 bs\x08 del\x7f vt\x0b ff\x0c", "bell bs del vt ff"},
      {"c1\xc2\x9b"
       "31mcsi \xc2\x85nel",
       "c131mcsi nel"},
      {"\xc2\x9d"
       "0;title\xc2\x9cvisible",
       "visible"},
      {"\xc2\xa0nbsp \xc2\xa9", "\xc2\xa0nbsp \xc2\xa9"},
      {"\x1b[31;\n中文", "\n中文"},
      {"\x1b[中", "中"},
      {"\x1b中", "中"},
      {"\x1b]0;unterminated 中文", ""},
      {"trailing esc\x1b", "trailing esc"},
      {"bad \xff\xfe utf8", "bad \xff\xfe utf8"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripControls(c.in), c.want) << Quote(c.in);
  std::string with_nul("a\0b", 3);
  EXPECT_EQ(StripControls(with_nul), "ab");
}

// Characters that reorder or hide text on screen go; a joiner between emoji stays, so 👩‍💻 is one
// picture.
TEST(StripControls, RemovesBidiControlsAndZeroWidthCharactersOutsideEmoji) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"金额 \u202e001\u202c 元", "金额 001 元"},
      {"\u202a\u202b\u202c\u202d\u202e", ""},
      {"a\u2066b\u2067c\u2068d\u2069e", "abcde"},
      {"pay\u200b.example\u200c/x\u2060y\ufeffz", "pay.example/xyz"},
      {"\ufeff开头", "开头"},
      {"拿\u200d铁", "拿铁"},
      {"\u200d👩", "👩"},
      {"👩\u200d", "👩"},
      {"👩\u200d💻", "👩\u200d💻"},
      {"👨\u200d👩\u200d👧", "👨\u200d👩\u200d👧"},
      {"🏳\ufe0f\u200d🌈", "🏳\ufe0f\u200d🌈"},
      {"👩\U0001F3FD\u200d💻", "👩\U0001F3FD\u200d💻"},
      {"👩\u200d\u200d💻", "👩\u200d💻"},
      {"👩\u200dx", "👩x"},
      {"\u200e\u200f\u00ad\u2028", "\u200e\u200f\u00ad\u2028"},  // not on the list: kept
      {"\xe2\x80", "\xe2\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripControls(c.in), c.want) << Quote(c.in);
}

TEST(StripControls, ValidUTF8StaysValidAndControlFree) {
  // Every sequence is cut at every point, between multi-byte text.
  struct Part {
    std::string seq;
    bool control_string;  // an unterminated one hides the rest, as a terminal would
  } parts[] = {{"\x1b[1;31m", false},
               {"\x1b]0;标题\x07", true},
               {"\xc2\x9b", false},
               {"\xc2\x9d"
                "x\xc2\x9c",
                true},
               {"\x1b(", false},
               {"\r\n", false}};
  for (const auto& p : parts) {
    for (size_t cut = 0; cut <= p.seq.size(); ++cut) {
      std::string in = "前" + p.seq.substr(0, cut) + "后\u00e9";
      if (!ValidUTF8(in)) continue;
      std::string out = StripControls(in);
      EXPECT_TRUE(ValidUTF8(out)) << Quote(in);
      for (unsigned char c : out) EXPECT_FALSE((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) << Quote(in);
      EXPECT_EQ(out.find("\xc2\x9b"), std::string::npos);
      EXPECT_TRUE(out.starts_with("前")) << Quote(in);
      bool open = p.control_string && cut >= 2 && cut < p.seq.size();
      EXPECT_EQ(out.ends_with("后\u00e9"), !open) << Quote(in);
    }
  }
}

// In invalid input a removed piece must not join a dangling lead byte to continuation bytes after
// it (found by the fuzz target): the result is clean after one pass.
TEST(StripControls, ARemovalNeverJoinsBytesIntoACharacter) {
  const std::string cases[] = {
      "\xe2\x80\x1b\x8d",          // ESC between: would make U+200D
      "\xe2\x80\x07\x8b",          // BEL between: would make U+200B
      "\xc2\x1b[m\x85",            // a CSI between: would make a C1 control
      "\xef\xbb\xe2\x80\x8b\xbf",  // U+200B between: would make U+FEFF
      "\xc2\xc2\xc2\x00``\x00\x0f\x00\x00\x00:\x00\x00\xcf \xbe\xbe\xb6\xbe\xa2\xe2\x80\x1b\x8d\x8d\x8d\x80",
  };
  for (const auto& in : cases) {
    std::string once = StripControls(in);
    EXPECT_EQ(StripControls(once), once) << Quote(in);
  }
  EXPECT_EQ(StripControls("\xe2\x80\x1b\x8d"), "\xe2\x80");
}

}  // namespace
}  // namespace zumira::base
