// Decoding of JSON-RPC replies, tool lists and tool results, and the choice of transport.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "mcpbridge/jsonrpc.h"
#include "mcpbridge/raw_json.h"
#include "mcpbridge/session.h"
#include "mcpbridge/streamable.h"
#include "mcpbridge/tools.h"

namespace zumira::mcpbridge {
namespace {

using ::testing::HasSubstr;

TEST(Envelope, Decoding) {
  struct Case {
    std::string text;
    bool ok;
    // Empty both for a missing id and for an explicit null; a string or a fraction as id makes the
    // whole text fail instead.
    std::optional<int64_t> id;
    // An absent result gives "", while an explicit null gives the four letters "null", so the two
    // stay distinguishable.
    std::string result;
    // Empty also for "error":null, which counts as no error; an error that is not an object, or
    // whose message is not a string, fails the decoding.
    std::optional<std::string> error;
  } cases[] = {
      {R"({"jsonrpc":"2.0","id":1,"result":{"b": 1, "a": [2, 3]}})", true, 1, R"({"b": 1, "a": [2, 3]})", {}},
      {R"({"id":2})", true, 2, "", {}},
      {R"({"id":3,"result":null})", true, 3, "null", {}},
      {R"({"id":null,"result":1})", true, {}, "1", {}},
      {R"({"method":"notifications/message","params":{}})", true, {}, "", {}},
      {R"({"id":4,"error":{"code":-32000,"message":"m","data":{"x":1}}})", true, 4, "", "m"},
      {R"({"id":5,"error":null,"result":"\u4e2d"})", true, 5, R"("\u4e2d")", {}},
      {R"({"ID":6,"Result":[1,2]})", true, 6, "[1,2]", {}},
      {R"({"id":7,"Id":8})", true, 7, "", {}},
      {R"({"id":9,"result":1,"result":2})", true, 9, "2", {}},
      {R"({"id":"1","result":1})", false, {}, "", {}},
      {R"({"id":1.5})", false, {}, "", {}},
      {R"({"id":1,"error":"bad"})", false, {}, "", {}},
      {R"({"id":1,"error":{"message":5}})", false, {}, "", {}},
      {"[1]", false, {}, "", {}},
      {"fake server starting", false, {}, "", {}},
      {"", false, {}, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto env = decodeJSONRPCEnvelope(c.text);
    // ASSERT rather than EXPECT, because the lines below dereference env and must not run when a
    // row expected to decode did not.
    ASSERT_EQ(env.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(env->id, c.id);
    EXPECT_EQ(env->result.text, c.result);
    EXPECT_EQ(env->error_message, c.error);
  }
}

// Whole strings are compared, so member order matters: names come out sorted at each level and
// without spaces, whatever order the caller used. Here {"z":1,"a":[]} is written as
// {"a":[],"z":1}.
TEST(Envelope, MessagesAreCompactWithSortedMembers) {
  EXPECT_EQ(encodeRequest(12, "tools/call", base::ParseJson(R"({"name":"n","arguments":{"z":1,"a":[]}})").value()),
            R"({"id":12,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"a":[],"z":1},"name":"n"}})");
  // Null params leave the member out altogether, whereas the empty object in the next check is
  // written as "params":{}.
  EXPECT_EQ(encodeNotification("notifications/initialized", nullptr),
            R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  EXPECT_EQ(encodeNotification("notifications/initialized", base::Json::object()),
            R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})");
}

// Both the object form with "tools" and a bare array of tools are accepted. A null list, an empty
// object and a plain null give an empty list, but empty text is a parse error. A null element is
// kept as a tool with empty fields, so positions in the list do not shift.
TEST(ToolsList, Decoding) {
  struct Case {
    std::string raw;
    std::vector<std::string> names;  // "name|description|schema"
    std::string err;                 // substring of the error; empty: success
  } cases[] = {
      {R"({"tools":[{"name":"a","description":"d","inputSchema":{"type":"object", "b":1, "a":2}}],"nextCursor":"c"})",
       {R"(a|d|{"type":"object", "b":1, "a":2})"},
       ""},
      {R"({"Tools":[{"NAME":"a","Description":"x"}]})", {"a|x|"}, ""},
      {R"({"tools":[{"name":"a","inputSchema":null},null,{"name":"b"}]})", {"a||null", "||", "b||"}, ""},
      {R"({"tools":null})", {}, ""},
      {"{}", {}, ""},
      {"null", {}, ""},
      {R"([{"name":"x","inputSchema":{"q":[1, {"r":"]}"}]}}, {"name":"y"}])",
       {R"(x||{"q":[1, {"r":"]}"}]})", "y||"},
       ""},
      {R"("tools")", {}, "json: cannot unmarshal string into mcpbridge.toolsListResult of type object"},
      {R"({"tools":"x"})", {}, "cannot unmarshal string into field mcpbridge.toolsListResult.tools"},
      {"[1]", {}, "json: cannot unmarshal array into mcpbridge.toolsListResult of type object"},
      {R"({"tools":[{"name":5}]})", {}, "cannot unmarshal number into field mcpbridge.Tool.name of type string"},
      {"", {}, "parse error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    auto tools = parseToolsListResult(c.raw);
    // Failing rows give only a part of the message, enough to pin the JSON type found and the
    // field it was meant for.
    if (!c.err.empty()) {
      ASSERT_FALSE(tools);
      EXPECT_THAT(tools.error().message(), HasSubstr(c.err));
      continue;
    }
    ASSERT_TRUE(tools) << tools.error().message();
    std::vector<std::string> got;
    // The schema is raw text, so an absent one and a null one differ: "b||" against "a||null".
    // Brackets inside a schema string, as in {"r":"]}"}, must not cut it short.
    for (const auto& t : *tools) got.push_back(t.Name + "|" + t.Description + "|" + t.InputSchema);
    EXPECT_EQ(got, c.names);
  }
}

// Text blocks are joined without a separator and other blocks are skipped, so "a", an image and
// "b" give "ab". The value of "type" is case-sensitive although member names are not. Input that
// does not have the expected shape is handed back as the text, outer blanks trimmed, and is not an
// error.
TEST(ToolCall, Decoding) {
  struct Case {
    std::string raw, text;
    // True only when isError is set and the joined text is not blank: an image alone, or a text of
    // two spaces, leaves the call successful.
    bool err;
  } cases[] = {
      {R"({"content":[{"type":"text","text":"a"},{"type":"image","data":"x"},{"type":"text","text":"b"}]})", "ab",
       false},
      {R"({"content":[{"type":"text","text":"boom"}],"isError":true})", "boom", true},
      {R"({"content":[{"type":"image","data":"x"}],"isError":true})", "", false},
      {R"({"content":[{"type":"text","text":"  "}],"isError":true})", "  ", false},
      {R"({"content":[{"type":"TEXT","text":"a"},{"Type":"text","Text":"b"}]})", "b", false},
      {R"({"content":[],"isError":false})", "", false},
      {R"({"content":null})", "", false},
      {"null", "", false},
      {"", "", false},
      {R"(  "just text"  )", R"("just text")", false},
      {R"("\u4e2d")", R"("\u4e2d")", false},
      {"[1, 2]", "[1, 2]", false},
      {R"({"content":"x","isError":true})", R"({"content":"x","isError":true})", false},
      {R"({"content":[{"type":"text","text":"a"}],"isError":"yes"})",
       R"({"content":[{"type":"text","text":"a"}],"isError":"yes"})", false},
      {"{not json", "{not json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    auto res = parseToolCallResult(c.raw);
    EXPECT_EQ(res.Text, c.text);
    EXPECT_EQ(!res.ok(), c.err);
    if (c.err) {
      // A failed call carries its text twice, as Text and as the message of Err.
      EXPECT_EQ(res.Err->message(), c.text);
    }
  }
}

// Only the empty string and the exact text null stand for "no arguments" and become {}. With
// blanks around it null is parsed as ordinary JSON and stays null, and a lone blank is refused.
TEST(ToolCall, Arguments) {
  EXPECT_EQ(base::DumpJson(toolArguments("").value()), "{}");
  EXPECT_EQ(base::DumpJson(toolArguments("null").value()), "{}");
  EXPECT_EQ(base::DumpJson(toolArguments(" null ").value()), "null");
  // The number is above the int64 maximum of 9223372036854775807 but fits an unsigned 64-bit
  // integer, so its digits must survive parsing and dumping; going through a double would change
  // them.
  EXPECT_EQ(base::DumpJson(toolArguments(R"({"n":12345678901234567890})").value()), R"({"n":12345678901234567890})");
  EXPECT_FALSE(toolArguments(" "));
  EXPECT_FALSE(toolArguments("{"));
}

TEST(RawJson, MembersAndElements) {
  auto members = rawObjectMembers(" {\"a\" : [1, {\"x\":\"}\"}] ,\"b\\u0041\":\"s\\\"\", \"c\":null} ");
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].key, "a");
  // The quoted "}" inside the array must not be taken for the end of the object, so the scan has
  // to know when it is within a string.
  EXPECT_EQ(members[0].value, R"([1, {"x":"}"}])");
  EXPECT_EQ(members[1].key, "bA");
  EXPECT_EQ(members[1].value, R"("s\"")");
  EXPECT_EQ(members[2].value, "null");
  // The comma inside "a,b" does not split the element, and the blanks around elements are dropped.
  auto elems = rawArrayElements(R"([ 1 , "a,b" , {"k":[]}, -2.5e3 ])");
  EXPECT_THAT(elems, ::testing::ElementsAre("1", R"("a,b")", R"({"k":[]})", "-2.5e3"));
  EXPECT_TRUE(rawArrayElements("[]").empty());
  // Input of the other kind gives an empty list instead of an error, so callers cannot tell it
  // from an empty object by this result.
  EXPECT_TRUE(rawObjectMembers("[]").empty());
}

// A known transport name decides by itself, after trimming and ignoring case: " STDIO " is local
// despite its URL, and "SSE" is remote without one. For an empty or unknown name the URL decides,
// and a URL of blanks counts as none.
TEST(Transport, Choice) {
  struct Case {
    std::string transport, url;
    bool remote;
  } cases[] = {
      {" STDIO ", "http://h/mcp", false}, {"", "http://h/mcp", true}, {"", "  ", false},  {"bogus", "", false},
      {"bogus", "http://h", true},        {"SSE", "", true},          {"http", "", true}, {"streamable", "", true},
      {"StreamableHTTP", "", true},
  };
  for (const auto& c : cases) {
    config::MCPServerCfg srv;
    srv.Transport = c.transport;
    srv.URL = c.url;
    // Both inputs are quoted in the failure output because some rows differ only in blanks.
    EXPECT_EQ(useRemoteHTTP(srv), c.remote) << base::Quote(c.transport) << " " << base::Quote(c.url);
  }
}

TEST(Transport, EndpointWithoutTrailingSlashes) {
  struct Case {
    std::string url, endpoint;
  } cases[] = {{"http://h/mcp///", "http://h/mcp"}, {" http://h/ ", "http://h"}, {"http://h/mcp", "http://h/mcp"}};
  for (const auto& c : cases) {
    config::MCPServerCfg srv;
    srv.URL = c.url;
    EXPECT_EQ(streamEndpoint(srv), c.endpoint);
  }
}

}  // namespace
}  // namespace zumira::mcpbridge
