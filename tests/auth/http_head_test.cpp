// The loopback server's readers of outside bytes: the request head (its caps, its refusals, and
// an answer that does not depend on how the bytes arrive) and chunked bodies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "auth/chunked_body.h"
#include "auth/http_head.h"

namespace zumira::auth {
namespace {

using Step = headReader::Step;

// Builds exactly n distinct header lines and leaves out the blank line that ends a head, so
// callers append `\r\n` themselves. Fields(100) ends with `X-F99: v`.
std::string Fields(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "X-F" + std::to_string(i) + ": v\r\n";
  return s;
}

// Each input goes through one reader as a whole and through a second one byte by byte, and both
// must end in the same step, so the result cannot depend on how reads split the head.
TEST(HeadReader, CasesFedWholeAndByteByByte) {
  struct Case {
    const char* name;
    // The two 16 KiB rows count every byte of the head: 16 for the request line with its line end,
    // 3 for `A: ` and 4 for the closing line ends make 23, so 16384 - 23 fill bytes give exactly
    // 16384 and one more is refused.
    std::string input;
    Step step;
    std::string path;  // for done
    std::string rest;  // for done
  } cases[] = {
      {"plain GET", "GET /cli?a=1 HTTP/1.1\r\nHost: x\r\n\r\n", Step::done, "/cli", ""},
      {"bare line feeds, blank lines first, body bytes after", "\r\n\nPOST /callback HTTP/1.0\nA: b\n\nbody",
       Step::done, "/callback", "body"},
      {"escaped path is decoded", "GET /c%6Ci HTTP/1.1\r\n\r\n", Step::done, "/cli", ""},
      {"not yet complete", "GET / HTTP/1.1\r\nHost: x\r\n", Step::more, "", ""},
      {"HTTP/2 request line", "GET / HTTP/2.0\r\n\r\n", Step::malformed, "", ""},
      {"absolute target", "GET http://x/ HTTP/1.1\r\n\r\n", Step::malformed, "", ""},
      {"two blanks in the request line", "GET  / HTTP/1.1\r\n\r\n", Step::malformed, "", ""},
      {"bad escape in path", "GET /%zz HTTP/1.1\r\n\r\n", Step::malformed, "", ""},
      {"folded header line", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", Step::malformed, "", ""},
      {"blank before the colon", "GET / HTTP/1.1\r\nA : b\r\n\r\n", Step::malformed, "", ""},
      {"no colon", "GET / HTTP/1.1\r\nAb\r\n\r\n", Step::malformed, "", ""},
      {"carriage return inside a value", "GET / HTTP/1.1\r\nA: b\rSet-Cookie: x\r\n\r\n", Step::malformed, "", ""},
      {"100 fields", "GET / HTTP/1.1\r\n" + Fields(100) + "\r\n", Step::done, "/", ""},
      {"101 fields", "GET / HTTP/1.1\r\n" + Fields(101) + "\r\n", Step::tooLarge, "", ""},
      {"head of exactly 16 KiB", "GET / HTTP/1.1\r\nA: " + std::string((16 << 10) - 23, 'a') + "\r\n\r\n",
       Step::done, "/", ""},
      {"head one byte over 16 KiB", "GET / HTTP/1.1\r\nA: " + std::string((16 << 10) - 22, 'a') + "\r\n\r\n",
       Step::tooLarge, "", ""},
      {"endless line without a line end", "GET / HTTP/1.1\r\nA: " + std::string(1 << 20, 'a'), Step::tooLarge, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    headReader whole;
    EXPECT_EQ(whole.Feed(c.input), c.step) << whole.problem();
    headReader bytes;
    // Feeding goes on after the head has ended, so a final step has to stick: later bytes must not
    // revive a refused head, and after done they must collect in rest(), as the four bytes of
    // `body` do.
    for (char ch : c.input) bytes.Feed(std::string_view(&ch, 1));
    EXPECT_EQ(bytes.step(), c.step);
    // Path, rest and headers are compared for finished heads only; the other rows leave those
    // columns empty.
    if (c.step != Step::done) continue;
    EXPECT_EQ(whole.request().path, c.path);
    EXPECT_EQ(whole.rest(), c.rest);
    EXPECT_EQ(bytes.rest(), c.rest);
    // The table holds no expected headers or target, so the two readers are checked against each
    // other.
    EXPECT_EQ(bytes.request().headers, whole.request().headers);
    EXPECT_EQ(bytes.request().target, whole.request().target);
  }
}

TEST(HeadReader, FieldsKeepOrderAndAreFoundInAnyCase) {
  headReader r;
  ASSERT_EQ(r.Feed("OPTIONS /callback?x HTTP/1.1\r\norigin:  https://a \t\r\nX-E:\r\nOrigin: second\r\n\r\n"), Step::done);
  const httpRequest& req = r.request();
  EXPECT_EQ(req.method, "OPTIONS");
  EXPECT_EQ(req.target, "/callback?x");
  EXPECT_EQ(req.Header("ORIGIN"), "https://a") << "the first of repeated fields, without surrounding blanks";
  // A field with an empty value still counts as present; Has tells this apart from a field that
  // was not sent.
  EXPECT_TRUE(req.Has("x-e"));
  EXPECT_EQ(req.Header("X-E"), "");
  EXPECT_FALSE(req.Has("Accept"));
}

// Runs each body whole and byte by byte, as for heads. Sizes are hexadecimal, so `A` announces ten
// bytes, and an extension after `;` does not change the size.
TEST(ChunkedDecoder, Cases) {
  using CStep = chunkedDecoder::Step;
  struct Case {
    const char* name;
    std::string input;
    CStep step;
    // Data decoded before a body turns out cut short or malformed stays in the output: size 3
    // followed by `hello` yields `hel` and then malformed.
    std::string data;
  } cases[] = {
      {"two chunks and trailers", "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\nX-T: 1\r\n\r\nignored", CStep::done,
       "hello world"},
      {"upper-case size, bare line feeds", "A\nabcdefghij\n0\n\n", CStep::done, "abcdefghij"},
      {"cut short", "5\r\nhel", CStep::more, "hel"},
      {"no size", "\r\nhello\r\n", CStep::malformed, ""},
      {"size with junk", "5x\r\nhello\r\n0\r\n\r\n", CStep::malformed, ""},
      {"data longer than its size", "3\r\nhello\r\n0\r\n\r\n", CStep::malformed, "hel"},
      {"size beyond 15 hex digits", "1000000000000000\r\n", CStep::malformed, ""},
      {"endless size line", std::string(8192, '0'), CStep::malformed, ""},
      {"endless trailers", "0\r\n" + std::string(20000, 'a') + "\r\n", CStep::malformed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    chunkedDecoder whole;
    std::string out;
    EXPECT_EQ(whole.Feed(c.input, out), c.step);
    EXPECT_EQ(out, c.data);
    chunkedDecoder bytes;
    std::string out2;
    CStep last = CStep::more;
    // Only the step of the final byte is kept, so done and malformed must be returned again for
    // all bytes after them, and bytes past the trailers must add nothing to the output.
    for (char ch : c.input) last = bytes.Feed(std::string_view(&ch, 1), out2);
    EXPECT_EQ(last, c.step);
    EXPECT_EQ(out2, c.data);
  }
}

}  // namespace
}  // namespace zumira::auth
