// The incremental readers: the same lines and events whatever the chunk boundaries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mcpbridge/line_reader.h"
#include "mcpbridge/sse_reader.h"
#include "mcpbridge/streamable.h"

namespace zumira::mcpbridge {
namespace {

using ::testing::ElementsAre;

// Hands over each chunk and takes out every finished line before the next one. A line cut by a
// chunk end must stay inside the reader, so the second drain after Finish is where text without a
// newline comes out.
std::vector<std::string> Lines(const std::vector<std::string_view>& chunks) {
  JsonRpcLineReader r;
  std::vector<std::string> out;
  for (auto c : chunks) {
    r.Feed(c);
    while (auto l = r.Next()) out.push_back(*l);
  }
  r.Finish();
  while (auto l = r.Next()) out.push_back(*l);
  return out;
}

// The callback returns true for each event, so nothing here stops the reader early. Finish gets
// the callback too, because an event that no blank line closed is delivered only there.
std::vector<std::string> Events(const std::vector<std::string_view>& chunks) {
  SseEventReader r;
  std::vector<std::string> out;
  auto take = [&](std::string_view ev) {
    out.emplace_back(ev);
    return true;
  };
  for (auto c : chunks) r.Feed(c, take);
  r.Finish(take);
  return out;
}

// Every way of cutting text in two, and byte by byte, gives what one piece gives.
template <class F>
void ExpectSplitInvariant(std::string_view text, F read) {
  auto whole = read({text});
  // The bounds include 0 and text.size(), so an empty chunk before or after the text must change
  // nothing.
  for (size_t i = 0; i <= text.size(); ++i) {
    EXPECT_EQ(read({text.substr(0, i), text.substr(i)}), whole) << "split at " << i;
  }
  std::vector<std::string_view> bytes;
  for (size_t i = 0; i < text.size(); ++i) bytes.push_back(text.substr(i, 1));
  EXPECT_EQ(read(bytes), whole);
}

TEST(LineReader, Lines) {
  EXPECT_THAT(Lines({"{\"id\":1}\r\n", "banner\n\n{\"id\"", ":2}\nlast"}),
              ElementsAre("{\"id\":1}", "banner", "", "{\"id\":2}", "last"));
  // All carriage returns just before the newline go, so "a\r\r\n" gives "a". One inside a line
  // stays, and one at the very end of the input goes as well.
  EXPECT_THAT(Lines({"a\r\r\n", "b\rc\n", "tail\r"}), ElementsAre("a", "b\rc", "tail"));
  EXPECT_TRUE(Lines({}).empty());
  ExpectSplitInvariant("one\r\ntwo\n\nthree\rx\nfour", Lines);
  std::string big(100000, 'x');
  EXPECT_THAT(Lines({big.substr(0, 4096), big.substr(4096), "\n"}), ElementsAre(big));
}

TEST(SseReader, Events) {
  // Two data fields make one event joined by a newline, and both blanks before the 1 are dropped.
  EXPECT_THAT(Events({"event: message\ndata: {\"a\":\ndata:  1}\n\n"}), ElementsAre("{\"a\":\n1}"));
  EXPECT_THAT(Events({": comment\nid: 4\n\ndata: x\r\n\r\ndata:y"}), ElementsAre("x", "y"));
  // An empty data field still makes an event, while a block with no data field makes none.
  EXPECT_THAT(Events({"data:\n\n", "event: ping\n\n", "data:  \ndata: z \n\n"}), ElementsAre("", "z"));
  EXPECT_THAT(Events({"data: a\n", "\n", "data: b\n"}), ElementsAre("a", "b"));
  // A field name must match whole and in lower case.
  EXPECT_THAT(Events({"datax: no\nDATA: no\n\n"}), ElementsAre());
  ExpectSplitInvariant("event: m\ndata: {\"id\":1,\r\ndata: \"r\":2}\n\n: c\n\ndata: last", Events);
}

TEST(SseReader, StopsAtTheFirstRefusedEvent) {
  SseEventReader r;
  std::vector<std::string> seen;
  bool more = r.Feed("data: 1\n\ndata: 2\n\ndata: 3\n\n", [&](std::string_view ev) {
    seen.emplace_back(ev);
    return ev != "2";
  });
  EXPECT_FALSE(more);
  // The refusal lasts: this Feed returns false without calling back, so 4 is never seen, just as 3
  // was not.
  EXPECT_FALSE(r.Feed("data: 4\n\n", [&](std::string_view ev) {
    seen.emplace_back(ev);
    return true;
  }));
  EXPECT_THAT(seen, ElementsAre("1", "2"));
}

TEST(SseResult, FindsTheReplyWithTheRequestId) {
  // An id inside an array or given as the string "3" is no match for 3. In the second case the
  // leading blank keeps the second line from being a data field, so the event is cut-off JSON and
  // gives nothing.
  struct Case {
    std::string stream;
    std::string result;  // empty: not found
  } cases[] = {
      {"data: {\"id\":2,\"result\":1}\n\ndata: {\"id\":3,\"result\":{\"ok\":true}}\n\n", R"({"ok":true})"},
      {"data: {\"method\":\"notifications/progress\"}\n\ndata: {\"id\":3,\n data: \"result\":5}\n\n", ""},
      {"data: {\"id\":3,\ndata: \"result\":5}\n\n", "5"},
      {"data: [{\"id\":3}]\n\ndata: {\"id\":\"3\",\"result\":1}\n\n", ""},
      {"data: {\"id\":3,\"result\":7}", "7"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stream);
    readResultSSE r(3);
    r.Feed(c.stream);
    auto out = r.Finish();
    if (c.result.empty()) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().message(), "SSE 响应中未找到 id=3 的 JSON-RPC 结果");
    } else {
      ASSERT_TRUE(out) << out.error().message();
      EXPECT_EQ(out->text, c.result);
    }
  }
}

}  // namespace
}  // namespace zumira::mcpbridge
