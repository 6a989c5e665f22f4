// The chunked body decoder: bodies, trailers and refusals, fed whole and byte by byte.
#include <gtest/gtest.h>

#include "net/server/chunked_body.h"

namespace zumira::net::server {
namespace {

TEST(ChunkedDecoder, Cases) {
  using CStep = chunkedDecoder::Step;
  // Sizes are hexadecimal, so "A" announces ten bytes. Data is handed out as it is decoded: for
  // "3\r\nhello" the output already holds "hel" when the missing line end is noticed, so output
  // counts as a complete body only after kDone.
  struct Case {
    const char* name;
    std::string input;
    CStep step;
    std::string data;
  } cases[] = {
      {"two chunks and trailers", "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\nX-T: 1\r\n\r\nignored", CStep::kDone,
       "hello world"},
      {"upper-case size, bare line feeds", "A\nabcdefghij\n0\n\n", CStep::kDone, "abcdefghij"},
      {"cut short", "5\r\nhel", CStep::kMore, "hel"},
      {"no size", "\r\nhello\r\n", CStep::kMalformed, ""},
      {"size with junk", "5x\r\nhello\r\n0\r\n\r\n", CStep::kMalformed, ""},
      {"data longer than its size", "3\r\nhello\r\n0\r\n\r\n", CStep::kMalformed, "hel"},
      {"size beyond 15 hex digits", "1000000000000000\r\n", CStep::kMalformed, ""},
      {"endless size line", std::string(8192, '0'), CStep::kMalformed, ""},
      {"endless trailers", "0\r\n" + std::string(20000, 'a') + "\r\n", CStep::kMalformed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    chunkedDecoder whole;
    std::string out;
    EXPECT_EQ(whole.Feed(c.input, out), c.step);
    EXPECT_EQ(out, c.data);
    chunkedDecoder bytes;
    std::string out2;
    CStep last = CStep::kMore;
    // Feeding goes on after the outcome is settled, so kDone and kMalformed must both hold and add
    // no data; the seven bytes of "ignored" check this for kDone.
    for (char ch : c.input) last = bytes.Feed(std::string_view(&ch, 1), out2);
    EXPECT_EQ(last, c.step);
    EXPECT_EQ(out2, c.data);
  }
}

}  // namespace
}  // namespace zumira::net::server
