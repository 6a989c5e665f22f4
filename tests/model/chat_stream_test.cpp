/*
 * Feeds event-stream text to ChatStreamParser and compares the assembled message, the error and
 * the reasoning reports with a table. Parse turns one stream and a list of cut points into an
 * Outcome, so the same case can run with many chunkings and be compared as a whole. The parser is
 * used in a fixed order: Feed for each chunk, then Finish once for the result.
 */
#include "model/chat_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/chat_fake.h"

namespace zumira::model {
namespace {

using fakes::ContentEvent;
using fakes::ReasoningEvent;
using fakes::ToolCallEvent;

std::string Data(const std::string& payload) { return "data: " + payload + "\n\n"; }

struct Outcome {
  bool ok = false;
  std::string error;
  assistantMessage msg;
  // One entry per callback, each holding all reasoning so far: the pieces "思" and "考" are seen as
  // "思" and "思考".
  std::vector<std::string> reasoning_seen;

  bool operator==(const Outcome&) const = default;
};

// Cuts are ascending byte offsets into the stream, not lengths: {2, 5} feeds bytes 0 to 1, 2 to 4
// and then the rest. Without cuts the last Feed gets the whole stream.
Outcome Parse(std::string_view stream, const std::vector<size_t>& cuts) {
  Outcome out;
  ChatStreamParser p([&](std::string_view r) { out.reasoning_seen.emplace_back(r); });
  size_t from = 0;
  for (size_t cut : cuts) {
    p.Feed(stream.substr(from, cut - from));
    from = cut;
  }
  p.Feed(stream.substr(from));
  auto r = p.Finish();
  out.ok = r.has_value();
  if (r)
    out.msg = *r;
  else
    out.error = r.error().message();
  return out;
}

toolCallPart Call(std::string id, std::string type, std::string name, std::string args) {
  return toolCallPart{std::move(id), std::move(type), {std::move(name), std::move(args)}};
}

struct Case {
  std::string name;
  std::string stream;
  std::string error;  // empty: success expected
  assistantMessage want = {};
  std::vector<std::string> reasoning_seen = {};
};

// Each stream is parsed whole, byte by byte, and cut once at every position: the outcome must
// not depend on how the network split it.
TEST(ChatStreamParser, AssemblesTheAnswerWhateverTheChunking) {
  // Tool call pieces are gathered by index, so {"y" and :2} for index 1 join to {"y":2} although
  // another call lies between. Indexes 0, 1 and 7 come out as three entries without gaps. A line
  // needs the lower-case "data: " prefix, blank included, and reasoning is reported even if the
  // stream ends without an answer.
  const std::vector<Case> cases = {
      {"content and role",
       Data(ContentEvent("你", "assistant")) + Data(ContentEvent("好")) + "data: [DONE]\n\n",
       "",
       {"assistant", "你好", "", {}}},
      {"CRLF line ends",
       "data: " + ContentEvent("a") + "\r\n\r\ndata: " + ContentEvent("b") + "\r\n\r\ndata: [DONE]\r\n",
       "",
       {"assistant", "ab", "", {}}},
      {"ignored lines",
       "data:" + ContentEvent("no blank") + "\nevent: message\n: keep-alive\nid: 7\nretry: 100\n" +
           "DATA: " + ContentEvent("upper") + "\n" + Data(ContentEvent("kept")),
       "",
       {"assistant", "kept", "", {}}},
      {"role taken once, reasoning reported whole",
       Data(ContentEvent("", "assistant")) + Data(ReasoningEvent("思")) + Data(ContentEvent("", "tool")) +
           Data(ReasoningEvent("考")) + Data(ContentEvent("答")),
       "",
       {"assistant", "答", "思考", {}},
       {"思", "思考"}},
      {"only reasoning is an answer",
       Data(ReasoningEvent("只想不说")) + "data: [DONE]\n",
       "",
       {"assistant", "", "只想不说", {}},
       {"只想不说"}},
      {"interleaved tool calls come out by index, no index is 0, type defaults",
       Data(ToolCallEvent(1, "call_b", "second", "{\"y\"")) + Data(ToolCallEvent(-1, "call_a", "first", "")) +
           Data(ToolCallEvent(1, "", "", ":2}")) + Data(ToolCallEvent(0, "", "", "{}", "function")) +
           Data(ToolCallEvent(7, "c", "n", "", "custom")),
       "",
       {"assistant",
        "",
        "",
        {Call("call_a", "function", "first", "{}"), Call("call_b", "function", "second", "{\"y\":2}"),
         Call("c", "custom", "n", "")}}},
      {"undecodable payloads are skipped",
       Data("{not json") + Data(R"({"choices":[{"delta":{"content":5}}]})") + Data(R"({"choices":[]})") +
           Data(ContentEvent("ok")) + Data(R"({"choices":[{"delta":{"content":"x"}}],})"),
       "",
       {"assistant", "ok", "", {}}},
      {"[DONE] ends the stream, white space around it too",
       Data(ContentEvent("before")) + "data:   [DONE]  \n" + Data(ContentEvent("after")),
       "",
       {"assistant", "before", "", {}}},
      {"a last line without its newline is dropped",
       Data(ContentEvent("whole")) + "data: " + ContentEvent("cut"),
       "",
       {"assistant", "whole", "", {}}},
      {"nothing at all", "", "空流式响应"},
      {"only blanks and a role",
       Data(ContentEvent(" \n", "assistant")) + Data(ReasoningEvent("\t")) + "data: [DONE]\n",
       "空流式响应",
       {},
       {"\t"}},
      {"not an event stream",
       R"({"choices":[{"message":{"content":"plain"}}]})"
       "\n",
       "空流式响应"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome want;
    want.ok = c.error.empty();
    want.error = c.error;
    // On failure both sides keep a default message, so the whole-struct comparison still holds.
    if (want.ok) want.msg = c.want;
    want.reasoning_seen = c.reasoning_seen;

    EXPECT_EQ(Parse(c.stream, {}), want);
    std::vector<size_t> every;
    for (size_t i = 1; i < c.stream.size(); ++i) every.push_back(i);
    EXPECT_EQ(Parse(c.stream, every), want) << "byte by byte";
    // Cuts also fall inside multi-byte characters, between CR and LF and within the [DONE] mark.
    // ASSERT stops at the first bad position instead of reporting one failure per byte.
    for (size_t i = 1; i < c.stream.size(); ++i) {
      ASSERT_EQ(Parse(c.stream, {i}), want) << "cut at " << i;
    }
  }
}

// Feed returns true while the stream is open and false from the chunk that holds [DONE] on; "b" in
// that same chunk and "c" in a later one must both stay out of the answer.
TEST(ChatStreamParser, FeedReportsTheEndAndIgnoresTheRest) {
  ChatStreamParser p;
  EXPECT_TRUE(p.Feed(Data(ContentEvent("a"))));
  EXPECT_FALSE(p.Feed("data: [DONE]\n\n" + Data(ContentEvent("b"))));
  EXPECT_TRUE(p.Done());
  EXPECT_FALSE(p.Feed(Data(ContentEvent("c"))));
  auto r = p.Finish();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->Content, "a");
}

}  // namespace
}  // namespace zumira::model
