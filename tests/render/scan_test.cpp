#include <gtest/gtest.h>

#include <random>

#include "render/internal.h"
#include "render/render_reference.h"

namespace zumira::render {
namespace {

// Every "[" of the text gets the same answer from the scanner as from the plain walk-and-parse.
// Returns how many arrays of objects were found.
int ExpectSameAsReference(std::string_view text) {
  int found = 0;
  JsonArrayScanner scanner(text);
  // Ask in a scrambled order too: answers must not depend on what was asked before.
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '[') starts.push_back(i);
  }
  std::reverse(starts.begin(), starts.end());
  for (size_t at : starts) {
    auto want = reference::ObjectArrayEnd(text, at);
    EXPECT_EQ(scanner.ObjectArrayEnd(at), want) << "at " << at << " in " << ::testing::PrintToString(std::string(text));
    found += want.has_value();
  }
  return found;
}

TEST(JsonArrayScanner, AgreesWithWalkAndParseOnTrickyTexts) {
  const char* cases[] = {
      R"([{"a":1}])",
      R"([1, [{"a":1}]])",                  // outer fails, inner succeeds
      R"(说 "[x" 然后 [{"a":"]"}] 完)",     // brackets inside strings
      R"("[{\"a\":1}]" 与 [{"b":"\"]"}])",  // escaped quotes
      R"([{"a":[{"b":[1,2]}],"c":{"d":[]}}, null])",
      R"([{"a":1},])",  // trailing comma
      R"([{"a":1} {"b":2}])",
      R"([{"a":01}] [{"a":-0.5e-3}] [{"a":1e400}] [{"a":1e-400}] [{"a":123456789012345678901234}])",
      R"([{"a":"\ud83d\ude00"}] [{"a":"\ud800"}] [{"a":"\udc00x"}] [{"a":"\u00e9\/\b"}] [{"a":"\q"}])",
      "[{\"a\":\"tab\there\"}] [{\"a\":\"\xff\"}] [{\"a\":\"\xe4\xb8\xad\"}]",
      R"([{}] [] [null] [[]] [[{"a":1}]] [{"a":tru}] [{"a":true}] [{"a" 1}] [{1:2}])",
      R"([{"a":1}]] [[{"a":1}] [{"a":[1,{"b":"]"}]}])",
      "\x1b[31m[{\"a\":1}]\x1b[0m [",
      R"(]]][[[{"a":[[[]]]}]]]{"x":[{"y":1}]})",
      R"([{"a":{"b":{"c":[{"d":"}"}]}}}])",
      "[{\"a\":1}\\] [{\"a\":\"\\\\\"}] \\[{\"a\":2}]",
  };
  int found = 0;
  for (const char* c : cases) found += ExpectSameAsReference(c);
  EXPECT_GE(found, 20);
}

TEST(JsonArrayScanner, AgreesWithWalkAndParseOnGeneratedTexts) {
  const char* tokens[] = {"[",       "]",     "{",    "}",    "\"",      "\\",      ",",          ":",    " ",
                          "\n",      "1",     "-2.5", "0",    "e9",      "1e999",   "null",       "true", "\"k\"",
                          "{\"k\":", "\"v\"", "中",   "\\\"", "\\u00e9", "\\ud800", "[{\"a\":1}", "x",    "]]"};
  std::mt19937 rng(20240615);
  std::uniform_int_distribution<size_t> pick(0, std::size(tokens) - 1), len(1, 40);
  int found = 0;
  for (int n = 0; n < 4000 && !HasFailure(); ++n) {
    std::string text;
    for (size_t k = len(rng); k > 0; --k) text += tokens[pick(rng)];
    found += ExpectSameAsReference(text);
  }
  EXPECT_GE(found, 100);  // the generator does produce arrays of objects
}

TEST(JsonArrayScanner, DepthBeyondTheLimitIsNotATable) {
  auto nested = [](int depth) {
    std::string s = "[";
    for (int i = 1; i < depth; ++i) s += "{\"a\":[";
    for (int i = 1; i < depth; ++i) s += "]}";
    return s + "]";
  };
  // Each level adds two: "[" and "{".
  std::string ok = nested(base::kMaxJsonTableDepth / 2), deep = nested(base::kMaxJsonTableDepth / 2 + 1);
  JsonArrayScanner a(ok), b(deep);
  EXPECT_EQ(a.ObjectArrayEnd(0), ok.size());
  EXPECT_EQ(b.ObjectArrayEnd(0), std::nullopt);
  EXPECT_EQ(reference::ObjectArrayEnd(deep, 0), std::nullopt);
}

}  // namespace
}  // namespace zumira::render
