// The loopback server's reader of the request head: its caps, its refusals, and an answer that does
// not depend on how the bytes arrive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net/server/http_head.h"

namespace zumira::net::server {
namespace {

using Step = headReader::Step;

// Builds n distinct valid fields of at most 11 bytes each for the counts used here, so 101 of them
// stay far below 16 KiB and only the limit on the number of fields can refuse them.
std::string Fields(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "X-F" + std::to_string(i) + ": v\r\n";
  return s;
}

TEST(HeadReader, CasesFedWholeAndByteByByte) {
  // In the size cases the fixed text takes 23 bytes: 16 for the request line with its line end, 3
  // for "A: " and 4 for the two closing line ends. Filling with 16384 - 23 letters therefore gives
  // exactly 16 KiB, and one letter more must be refused. The limit also applies while a line is
  // still open, or the last case would be buffered without bound.
  struct Case {
    const char* name;
    std::string input;
    Step step;
    std::string path;  // for done
    std::string rest;  // for done
  } cases[] = {
      {"plain GET", "GET /cli?a=1 HTTP/1.1\r\nHost: x\r\n\r\n", Step::kDone, "/cli", ""},
      {"bare line feeds, blank lines first, body bytes after", "\r\n\nPOST /callback HTTP/1.0\nA: b\n\nbody",
       Step::kDone, "/callback", "body"},
      {"escaped path is decoded", "GET /c%6Ci HTTP/1.1\r\n\r\n", Step::kDone, "/cli", ""},
      {"not yet complete", "GET / HTTP/1.1\r\nHost: x\r\n", Step::kMore, "", ""},
      {"HTTP/2 request line", "GET / HTTP/2.0\r\n\r\n", Step::kMalformed, "", ""},
      {"absolute target", "GET http://x/ HTTP/1.1\r\n\r\n", Step::kMalformed, "", ""},
      {"two blanks in the request line", "GET  / HTTP/1.1\r\n\r\n", Step::kMalformed, "", ""},
      {"bad escape in path", "GET /%zz HTTP/1.1\r\n\r\n", Step::kMalformed, "", ""},
      {"folded header line", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", Step::kMalformed, "", ""},
      {"blank before the colon", "GET / HTTP/1.1\r\nA : b\r\n\r\n", Step::kMalformed, "", ""},
      {"no colon", "GET / HTTP/1.1\r\nAb\r\n\r\n", Step::kMalformed, "", ""},
      {"carriage return inside a value", "GET / HTTP/1.1\r\nA: b\rSet-Cookie: x\r\n\r\n", Step::kMalformed, "", ""},
      {"100 fields", "GET / HTTP/1.1\r\n" + Fields(100) + "\r\n", Step::kDone, "/", ""},
      {"101 fields", "GET / HTTP/1.1\r\n" + Fields(101) + "\r\n", Step::kTooLarge, "", ""},
      {"head of exactly 16 KiB", "GET / HTTP/1.1\r\nA: " + std::string((16 << 10) - 23, 'a') + "\r\n\r\n", Step::kDone,
       "/", ""},
      {"head one byte over 16 KiB", "GET / HTTP/1.1\r\nA: " + std::string((16 << 10) - 22, 'a') + "\r\n\r\n",
       Step::kTooLarge, "", ""},
      {"endless line without a line end", "GET / HTTP/1.1\r\nA: " + std::string(1 << 20, 'a'), Step::kTooLarge, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    headReader whole;
    EXPECT_EQ(whole.Feed(c.input), c.step) << whole.problem();
    headReader bytes;
    // Bytes are fed on after the head is complete, so a finished reader must collect them: in the
    // second case "body" arrives one byte at a time after kDone and has to end up in rest(), just
    // as when fed whole.
    for (char ch : c.input) bytes.Feed(std::string_view(&ch, 1));
    EXPECT_EQ(bytes.step(), c.step);
    // The request and the rest are compared only for a complete head.
    if (c.step != Step::kDone) continue;
    EXPECT_EQ(whole.request().path, c.path);
    EXPECT_EQ(whole.rest(), c.rest);
    EXPECT_EQ(bytes.rest(), c.rest);
    EXPECT_EQ(bytes.request().headers, whole.request().headers);
    EXPECT_EQ(bytes.request().target, whole.request().target);
  }
}

TEST(HeadReader, FieldsKeepOrderAndAreFoundInAnyCase) {
  headReader r;
  ASSERT_EQ(r.Feed("OPTIONS /callback?x HTTP/1.1\r\norigin:  https://a \t\r\nX-E:\r\nOrigin: second\r\n\r\n"),
            Step::kDone);
  const httpRequest& req = r.request();
  EXPECT_EQ(req.method, "OPTIONS");
  // The target keeps its query as sent, while the path in the cases above ends before the question
  // mark and is unescaped.
  EXPECT_EQ(req.target, "/callback?x");
  EXPECT_EQ(req.Header("ORIGIN"), "https://a") << "the first of repeated fields, without surrounding blanks";
  // The value of X-E is empty, so only Has proves that the field was sent.
  EXPECT_TRUE(req.Has("x-e"));
  EXPECT_EQ(req.Header("X-E"), "");
  EXPECT_FALSE(req.Has("Accept"));
}

}  // namespace
}  // namespace zumira::net::server
