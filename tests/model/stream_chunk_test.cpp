/*
 * Holds two decoders of streamed chat payloads to the same verdict, choice count and first delta
 * over one table of payloads, then checks nesting depth and repeated members on the fast decoder
 * alone. Choice wraps the JSON text of a delta in a small payload, and Content builds the record
 * expected back. Several rows splice another member in right after the opening brace, so a decoder
 * has to get past it before it reaches the choices. For rejected payloads the verdict alone is
 * compared, and the output record is not looked at.
 */
#include "model/stream_chunk.h"

#include <gtest/gtest.h>

#include "base/json_record.h"

#include <optional>
#include <string>

namespace zumira::model {
namespace {

// Both decoders must give the same verdict and the same first delta on every payload.
struct Case {
  // A string rather than a C pointer, since one row contains a zero byte that must reach the
  // decoders.
  std::string payload;
  bool ok;
  // The number of choices in the payload, which can exceed the one whose delta is kept. It goes
  // unused, like delta, when ok is false.
  size_t choices = 0;
  streamDelta delta = {};
};

// The text is inserted unchecked, so rows can also pass something that is not an object or not
// JSON. The result starts with "{", which the rows calling replace(1, 0, ...) rely on to insert a
// first member.
std::string Choice(const std::string& delta) { return R"({"choices":[{"index":0,"delta":)" + delta + "}]}"; }

streamDelta Content(std::string s) {
  streamDelta d;
  d.Content = std::move(s);
  return d;
}

TEST(StreamChunk, DecodersAgreeOnValidityTypesAndNames) {
  streamDelta full;
  full.Role = "assistant";
  full.ReasoningContent = "想";
  // A missing index stays nullopt and is not turned into 0, and a negative one is passed on as it
  // is.
  full.ToolCalls = {{std::nullopt, "c1", "", "f", "{\"a\":"}, {-3, "", "function", "", ""}};

  // Some limits are easy to miss. An index must be written as an integer within int64: the minimum
  // passes, while its positive counterpart, 1.5 and 1e2 do not. In a skipped member 1e-400 is
  // accepted and 1e400 is rejected. Invalid UTF-8 fails the payload even inside a skipped string.
  // A wrong type in the second choice fails it too, although just the first delta is kept, yet a
  // mistyped "Content" is ignored when an exact "content" is present.
  const std::vector<Case> cases = {
      // Shapes providers send, with unknown members of every kind around the known ones.
      {R"({"id":"x","object":"chat.completion.chunk","created":1700000000,"model":"m","usage":null,)"
       R"("choices":[{"index":0,"delta":{"role":"assistant","reasoning_content":"想","tool_calls":[)"
       R"({"id":"c1","function":{"name":"f","arguments":"{\"a\":"}},{"index":-3,"type":"function"}]},)"
       R"("logprobs":null,"finish_reason":null}],"x":[1,-2.5e-3,true,false,null,{"y":[[],{}]}]})",
       true, 1, full},
      {Choice(R"({"content":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u4e2d"})"), true, 1,
       Content("\"\\/\b\f\n\r\t\u00e9\U0001F600\u4e2d")},
      {"\xEF\xBB\xBF" + Choice(R"({"content":"bom"})"), true, 1, Content("bom")},
      {" \t\r\n" + Choice(R"({"content":"ws"})") + " \n", true, 1, Content("ws")},
      // Names: exact first, else ASCII case-insensitive; an exact name wins wherever it stands.
      {R"({"Choices":[{"DELTA":{"Content":"folded"}}]})", true, 1, Content("folded")},
      {Choice(R"({"content":"exact","Content":"fold"})"), true, 1, Content("exact")},
      {Choice(R"({"CONTENT":"fold","content":"exact"})"), true, 1, Content("exact")},
      {Choice(R"({"Content":5,"content":"exact"})"), true, 1, Content("exact")},
      {Choice(R"({"\u0063ontent":"escaped name"})"), true, 1, Content("escaped name")},
      {Choice(R"({"contents":"not a field"})"), true, 1, {}},
      // null leaves a field empty; no choices at all is a valid payload without a delta.
      {Choice(R"({"content":null,"role":null,"tool_calls":null})"), true, 1, {}},
      {R"({"choices":[null]})", true, 1, {}},
      {R"({"choices":[]})", true, 0, {}},
      {R"({"choices":null})", true, 0, {}},
      {R"({"usage":{"total_tokens":9}})", true, 0, {}},
      {"null", true, 0, {}},
      {R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})", true, 2, Content("a")},
      {Choice(R"({"content":"x"})").replace(1, 0, R"("n":1e-400,)"), true, 1, Content("x")},
      {Choice(R"({"tool_calls":[{"index":-9223372036854775808}]})"), true, 1,
       streamDelta{"", "", "", {{INT64_MIN, "", "", "", ""}}}},
      {Choice(R"({"content":"x"})")
           .replace(1, 0,
                    R"("deep":)" + std::string(base::kMaxJsonInputDepth - 3, '[') +
                        std::string(base::kMaxJsonInputDepth - 3, ']') + ","),
       true, 1, Content("x")},
      // Wrong member types: the whole payload does not decode.
      {Choice(R"({"content":5})"), false},
      {Choice(R"({"content":["a"]})"), false},
      {Choice(R"({"tool_calls":[{"index":"1"}]})"), false},
      {Choice(R"({"tool_calls":[{"index":1.5}]})"), false},
      {Choice(R"({"tool_calls":[{"index":1e2}]})"), false},
      {Choice(R"({"tool_calls":[{"index":9223372036854775808}]})"), false},
      {Choice(R"({"tool_calls":{"index":0}})"), false},
      {Choice(R"({"tool_calls":[{"function":[]}]})"), false},
      {Choice(R"({"tool_calls":[{"function":{"arguments":{}}}]})"), false},
      {Choice(R"({"tool_calls":[7]})"), false},
      {Choice(R"("text")"), false},
      {R"({"choices":[{"delta":{},"finish_reason":1}]})", false},
      {R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":2}}]})", false},
      {R"({"choices":{"0":{}}})", false},
      {R"({"choices":[1]})", false},
      {R"(["choices"])", false},
      {R"("x")", false},
      // Not JSON.
      {"", false},
      {"{", false},
      {Choice(R"({"content":"x",})"), false},
      {Choice(R"({"content":"x"})") + "x", false},
      {Choice(R"({"content":"x"})") + std::string("\0x", 2), false},
      {Choice(R"({"content":'x'})"), false},
      {Choice("{\"content\":\"a\x01\"}"), false},
      {Choice("{\"content\":\"\xC3\x28\"}"), false},
      {Choice("{\"content\":\"ok\"}").replace(1, 0, "\"skipped\":\"\xED\xA0\x80\","), false},
      {Choice(R"({"content":"\ud83d"})"), false},
      {Choice(R"({"content":"\ude00"})"), false},
      {Choice(R"({"content":"\x41"})"), false},
      {Choice(R"({"content":"\u12"})"), false},
      {Choice(R"({"content":"x"})").replace(1, 0, R"("n":01,)"), false},
      {Choice(R"({"content":"x"})").replace(1, 0, R"("n":1e400,)"), false},
      {Choice(R"({"content":"x"})").replace(1, 0, R"("n":-,)"), false},
      {Choice(R"({"content":"x"})").replace(1, 0, R"("n":tru,)"), false},
      {Choice(R"({"content":"x"})").replace(1, 0, R"("n":[1 2],)"), false},
      {Choice(R"({"content":"x"})").replace(1, 0, R"("n":{"a" 1},)"), false},
      {Choice(R"({"content":"x"})").replace(1, 0, R"("deep":)" + std::string(5000, '[') + ","), false},
  };
  for (const auto& c : cases) {
    // Cut to 200 bytes because the rows with deep nesting run to thousands of brackets.
    SCOPED_TRACE(c.payload.substr(0, 200));
    // New records for each row, so a value left by an earlier payload cannot make a later one
    // pass.
    streamChunk fast, generic;
    bool fast_ok = decodeStreamChunk(c.payload, fast);
    bool generic_ok = decodeStreamChunkGeneric(c.payload, generic);
    EXPECT_EQ(fast_ok, c.ok);
    EXPECT_EQ(generic_ok, c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(fast.Choices, c.choices);
    EXPECT_EQ(generic.Choices, c.choices);
    EXPECT_EQ(fast.Delta, c.delta);
    EXPECT_EQ(generic.Delta, c.delta);
  }
}

TEST(StreamChunk, FastDecoderSkipsDeepUnknownMembersWithoutRecursion) {
  // Deeper than the shared JSON parser accepts: the event scanner still skips it in constant stack.
  streamChunk fast;
  // The brackets are balanced here, unlike in the 5000-bracket row of the table, so the payload is
  // valid JSON and depth is the one thing under test.
  std::string payload = Choice(R"({"content":"x"})")
                            .replace(1, 0, R"("deep":)" + std::string(100000, '[') + std::string(100000, ']') + ",");
  ASSERT_TRUE(decodeStreamChunk(payload, fast));
  EXPECT_EQ(fast.Delta, Content("x"));
}

// The flag reports a name that occurs twice in an object, and names that differ only in case count
// as the same. The decode still succeeds.
TEST(StreamChunk, ReportsRepeatedMembers) {
  streamChunk out;
  ASSERT_TRUE(decodeStreamChunk(Choice(R"({"content":"a"})"), out));
  EXPECT_FALSE(out.DuplicateMembers);
  ASSERT_TRUE(decodeStreamChunk(Choice(R"({"content":"a","CONTENT":"b"})"), out));
  EXPECT_TRUE(out.DuplicateMembers);
  // The record is reused: a later decode starts empty.
  ASSERT_TRUE(decodeStreamChunk(R"({"choices":[]})", out));
  // The previous decode left the flag set and a delta filled in. Both must be cleared even though
  // this payload has no choice to overwrite them.
  EXPECT_FALSE(out.DuplicateMembers);
  EXPECT_EQ(out.Delta, streamDelta{});
}

}  // namespace
}  // namespace zumira::model
