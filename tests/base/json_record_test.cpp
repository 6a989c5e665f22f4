/*
 * Reads typed fields out of parsed JSON objects through JsonRecord and checks what ParseJson
 * refuses. A getter fills the caller's variable and returns a result that tests false when the
 * value has the wrong type.
 */
#include "base/json_record.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zumira::base {
namespace {

TEST(JsonRecord, ExactKeyFirstThenCaseInsensitive) {
  // "Name" comes before "name", so a lookup that took the first match regardless of case would
  // return "folded".
  auto j = ParseJson(R"({"Name":"folded","name":"exact","URL":"u","Timeout":30})");
  ASSERT_TRUE(j);
  JsonRecord r(*j, "MCPServerCfg");
  std::string name, url;
  int timeout = 0;
  ASSERT_TRUE(r.String("name", name));
  ASSERT_TRUE(r.String("url", url));
  ASSERT_TRUE(r.Int("timeout", timeout));
  EXPECT_EQ(name, "exact");
  EXPECT_EQ(url, "u");
  EXPECT_EQ(timeout, 30);
}

TEST(JsonRecord, WrongTypesAreDecodingErrors) {
  // One wrong element spoils a whole list or map, as the 1 in "l" does; null counts as absent, so
  // the variable keeps its value.
  auto j = ParseJson(R"({"s":5,"i":"30","f":3.5,"b":"true","l":["a",1],"m":{"k":2},"n":null})");
  ASSERT_TRUE(j);
  JsonRecord r(*j, "T");
  std::string s = "keep";
  int64_t i = 0;
  bool b = false;
  std::vector<std::string> l;
  std::map<std::string, std::string> m;
  EXPECT_FALSE(r.String("s", s));
  EXPECT_FALSE(r.Int("i", i)) << "a quoted number is not a number";
  EXPECT_FALSE(r.Int("f", i));
  EXPECT_FALSE(r.Bool("b", b));
  EXPECT_FALSE(r.StringList("l", l));
  EXPECT_FALSE(r.StringMap("m", m));
  EXPECT_TRUE(r.String("n", s));
  EXPECT_TRUE(r.String("absent", s));
  EXPECT_EQ(s, "keep");
  auto err = r.String("s", s).error();
  EXPECT_EQ(err.message(), "json: cannot unmarshal number into field T.s of type string");
}

TEST(JsonRecord, ParseErrorsKeepTheLibraryWording) {
  auto bad = ParseJson("{\"a\":");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("parse error"), std::string::npos);
  EXPECT_EQ(DumpJson(Json("\xff")), "\"\xef\xbf\xbd\"") << "invalid UTF-8 is replaced, not thrown";
}

}  // namespace
}  // namespace zumira::base

namespace zumira::base {
namespace {

TEST(JsonRecord, OutsideInputLimits) {
  // The explicit length of 15 keeps the NUL and the 7 bytes after it in the string.
  EXPECT_FALSE(ParseJson(std::string("{\"a\":1}\0garbage", 15))) << "a raw NUL is not the end of the input";
  std::string deep(kMaxJsonInputDepth + 1, '[');
  deep += std::string(kMaxJsonInputDepth + 1, ']');
  auto too_deep = ParseJson(deep);
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().message(), "json: exceeded max depth");
  // The limit is inclusive: exactly kMaxJsonInputDepth open brackets parse, one more fails.
  std::string ok(kMaxJsonInputDepth, '[');
  ok += std::string(kMaxJsonInputDepth, ']');
  EXPECT_TRUE(ParseJson(ok));
  EXPECT_TRUE(ParseJson(R"({"s":"[[[[ brackets in strings do not count \" [[[["})"));
}

}  // namespace
}  // namespace zumira::base
