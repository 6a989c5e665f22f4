/*
 * Checks that text fed in chunks comes back as one callback per line, without its line feed, and
 * that Finish returns the unfinished rest. Results must not depend on where the chunks end. One
 * splitter can take new input after Finish, and a line over the configured limit ends the
 * splitting for good.
 */
#include "net/line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zumira::net {
namespace {

struct Split {
  std::vector<std::string> lines;
  std::string tail;
};

Split SplitAll(const std::vector<std::string_view>& chunks, LineSplitter::Options opts = {}) {
  LineSplitter s(opts);
  Split out;
  // Lines are copied inside the callback, so the test relies on no view after it returns.
  for (auto c : chunks) s.Feed(c, [&](std::string_view line) { out.lines.emplace_back(line); });
  out.tail = s.Finish();
  return out;
}

struct Case {
  std::string input;
  bool strip_cr;
  std::vector<std::string> lines;
  std::string tail;
};

// Every input is also fed cut at every pair of points (three chunks), so that each line boundary,
// "\r\n" pair and empty line falls at, before and after a chunk edge.
TEST(LineSplitter, SameLinesWhereverTheInputIsCut) {
  // With strip_cr, a run of "\r" directly before the line feed is dropped, so "two\r\r\n" gives
  // "two"; the unfinished tail keeps its own, as in "x\r". Without it, "\r" is ordinary line
  // content.
  const std::vector<Case> cases = {
      {"", false, {}, ""},
      {"\n", false, {""}, ""},
      {"a\nbc\n\nd", false, {"a", "bc", ""}, "d"},
      {"one\r\ntwo\r\n\r\n", false, {"one\r", "two\r", "\r"}, ""},
      {"one\r\ntwo\r\r\n\r\nx\r", true, {"one", "two", ""}, "x\r"},
      {"no newline at all", false, {}, "no newline at all"},
      {"中文行\n第二行", false, {"中文行"}, "第二行"},
      {std::string("nul\0byte\n", 9), false, {std::string("nul\0byte", 8)}, ""},
  };
  for (const auto& c : cases) {
    const std::string& in = c.input;
    // Equal cuts, or cuts at either end, also produce empty chunks, and cuts inside the Chinese
    // text split a character's bytes.
    for (size_t i = 0; i <= in.size(); ++i) {
      for (size_t j = i; j <= in.size(); ++j) {
        std::string_view v(in);
        Split got = SplitAll({v.substr(0, i), v.substr(i, j - i), v.substr(j)}, {.strip_cr = c.strip_cr});
        ASSERT_EQ(got.lines, c.lines) << "input " << testing::PrintToString(in) << " cut at " << i << "," << j;
        ASSERT_EQ(got.tail, c.tail) << "input " << testing::PrintToString(in) << " cut at " << i << "," << j;
      }
    }
  }
}

TEST(LineSplitter, LongLineAcrossManySmallChunksAndReuseAfterFinish) {
  std::string big(3 << 20, 'x');
  std::string input = "head\n" + big + "\nrest";
  LineSplitter s;
  std::vector<size_t> sizes;
  // The 3 MiB line arrives in about 49,000 pieces, so a splitter that searched its whole buffer
  // again on each Feed would take quadratic time.
  for (size_t off = 0; off < input.size(); off += 64) {
    s.Feed(std::string_view(input).substr(off, 64), [&](std::string_view line) { sizes.push_back(line.size()); });
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{4, big.size()}));
  // Pending counts the bytes of the unfinished line, here "rest"; Finish hands them over and
  // leaves the splitter empty.
  EXPECT_EQ(s.Pending(), 4u);
  EXPECT_EQ(s.Finish(), "rest");
  EXPECT_EQ(s.Pending(), 0u);

  std::vector<std::string> again;
  s.Feed("a\nb", [&](std::string_view line) { again.emplace_back(line); });
  EXPECT_EQ(again, std::vector<std::string>{"a"});
  EXPECT_EQ(s.Finish(), "b");
}

TEST(LineSplitter, ALineOverTheLimitEndsTheSplitting) {
  // The limit counts a line's bytes without the line feed: "abcd" passes at 4. "ab" then "cde"
  // overflows at once, before a line end arrives, and after an overflow even the short line "xy"
  // is not delivered.
  struct Case {
    std::vector<std::string> pieces;
    std::vector<std::string> want;
    bool overflowed;
  } cases[] = {
      {{"abcd\nefgh\n"}, {"abcd", "efgh"}, false},
      {{"ab", "cd\n", "abcde\nxy\n"}, {"abcd"}, true},
      {{"ab", "cde"}, {}, true},
      {{"abcdefgh"}, {}, true},
  };
  for (const auto& c : cases) {
    LineSplitter s(LineSplitter::Options{.max_line = 4});
    std::vector<std::string> got;
    for (const auto& p : c.pieces) s.Feed(p, [&](std::string_view l) { got.emplace_back(l); });
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(s.Overflowed(), c.overflowed);
    if (c.overflowed) {
      // The part of the long line held so far is dropped, not kept for Finish.
      EXPECT_EQ(s.Pending(), 0u);
    }
  }
}

}  // namespace
}  // namespace zumira::net
