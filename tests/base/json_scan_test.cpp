/*
 * Runs the JSON scanners over tables of good and malformed text and compares their verdicts with
 * the JSON library's. ScanJsonString, ScanJsonNumber and SkipJsonValue start at a given offset and
 * return the offset just past what they read, or kJsonBad. They may therefore stop before the end
 * of the text, while the library judges the whole of it, so the two can be compared only where the
 * scanner reached the end or failed. JsonNestingWithin merely counts brackets and also takes text
 * that is not JSON.
 */
#include "base/json_scan.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zumira::base {
namespace {

// The JSON library's verdict on a whole text: what every scanner must agree with.
bool LibraryAccepts(std::string_view text) { return nlohmann::json::accept(text.begin(), text.end()); }

TEST(JsonScan, Strings) {
  struct Case {
    std::string text;
    bool valid;
    std::string decoded = "";
  };
  const Case cases[] = {
      {R"("")", true, ""},
      {R"("plain text")", true, "plain text"},
      {R"("\"\\\/\b\f\n\r\t")", true, "\"\\/\b\f\n\r\t"},
      {R"("a\u00e9b\u4e2D")", true,
       "a\xC3\xA9"
       "b\xE4\xB8\xAD"},
      {R"("\ud83d\ude00")", true, "\xF0\x9F\x98\x80"},
      {"\"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\"", true,
       "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
      {R"("no end)", false},
      {R"("ends in a backslash\)", false},
      {"\"raw \x01 control\"", false},
      {"\"raw \n line feed\"", false},
      {R"("\x")", false},
      {R"("\u12")", false},
      {R"("\u12G4")", false},
      {R"("\ud800")", false},
      {R"("\ud800x")", false},
      {R"("\ud800\u0041")", false},
      {R"("\ud800\ud800")", false},
      {R"("\udc00")", false},
      {R"("\udc00\ud800")", false},
      {"\"\xC3\"", false},              // cut short
      {"\"\x80\"", false},              // stray continuation byte
      {"\"\xC0\x80\"", false},          // overlong
      {"\"\xE0\x80\x80\"", false},      // overlong
      {"\"\xF0\x80\x80\x80\"", false},  // overlong
      {"\"\xED\xA0\x80\"", false},      // a surrogate written in UTF-8
      {"\"\xF4\x90\x80\x80\"", false},  // above U+10FFFF
      {"\"\xFF\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string decoded;
    size_t end = ScanJsonString(c.text, 0, &decoded);
    EXPECT_EQ(end, c.valid ? c.text.size() : kJsonBad);
    if (c.valid) {
      EXPECT_EQ(decoded, c.decoded);
    }
    EXPECT_EQ(LibraryAccepts(c.text), c.valid);
  }
  // The opening quote is at offset 2 and the closing one at 5, so the result is 6.
  EXPECT_EQ(ScanJsonString(R"(x "ab" tail)", 2), 6u) << "stops after the closing quote";
}

TEST(JsonScan, Numbers) {
  struct Case {
    std::string text;
    size_t end;  // kJsonBad when malformed
    bool is_int64 = false;
    int64_t value = 0;
  };
  // Too large for int64 only clears is_int64, but too large for a double is malformed: 1e308
  // passes and 1e309 does not. Underflow is accepted.
  const Case cases[] = {
      {"0", 1, true, 0},
      {"-0", 2, true, 0},
      {"42", 2, true, 42},
      {"-9223372036854775808", 20, true, INT64_MIN},
      {"9223372036854775807", 19, true, INT64_MAX},
      {"9223372036854775808", 19},  // beyond int64: a valid number all the same
      {"-9223372036854775809", 20},
      {"184467440737095516160", 21},  // beyond uint64
      {"1.5", 3},
      {"1e5", 3},
      {"-1.25E+2", 8},
      {"1e-2", 4},
      {"1.7976931348623157e308", 22},
      {"1e308", 5},
      {"1e309", kJsonBad},  // infinity as a double
      {"-1e309", kJsonBad},
      {"1" + std::string(400, '0'), kJsonBad},
      {"0.000001e-400", 13},  // underflow to 0 is fine
      {"1e-99999999999999999999", 23},
      {"01", 1, true, 0},  // a number ends after a leading zero
      {"-", kJsonBad},
      {"+1", kJsonBad},
      {".5", kJsonBad},
      {"1.", kJsonBad},
      {"1.e3", kJsonBad},
      {"1e", kJsonBad},
      {"1e+", kJsonBad},
      {"-a", kJsonBad},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting from true and 99 exposes a scanner that returns the right end but leaves the fields
    // unwritten.
    JsonNumber n{true, 99};
    EXPECT_EQ(ScanJsonNumber(c.text, 0, &n), c.end);
    if (c.end == kJsonBad) continue;
    EXPECT_EQ(n.is_int64, c.is_int64);
    if (c.is_int64) {
      EXPECT_EQ(n.int64, c.value);
    }
    // "01" ends at 1 of 2 characters and is left out here, since the library would reject the
    // whole text.
    if (c.end == c.text.size()) {
      EXPECT_TRUE(LibraryAccepts(c.text));
    }
  }
  // The loop above skips malformed numbers before it asks the library, so their verdicts are
  // compared here.
  for (const auto& c : cases) {
    if (c.end == kJsonBad) {
      EXPECT_FALSE(LibraryAccepts(c.text)) << c.text;
    }
  }
}

TEST(JsonScan, Values) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"true", true},
      {"false", true},
      {"null", true},
      {R"("s")", true},
      {"-1.5e3", true},
      {"[]", true},
      {"{}", true},
      {"[ ]", true},
      {"{ }", true},
      {R"({"a":[1,2,{"b":null}],"c":"x","d":{"e":[[],{}]}})", true},
      {" [ 1 , \"a,b]\" , { \"k\" : [ ] } ] ", true},
      {"nul", false},
      {"tru", false},
      {"True", false},
      {"[1,]", false},
      {"[,1]", false},
      {"[1 2]", false},
      {R"({"a":1,})", false},
      {R"({"a" 1})", false},
      {R"({"a":})", false},
      {R"({1:2})", false},
      {R"({"a":1]})", false},
      {R"([1})", false},
      {"[", false},
      {"{", false},
      {"]", false},
      {"", false},
      {R"(["\ud800"])", false},
      {"[\"\xC0\x80\"]", false},
      {"[1e400]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    size_t end = SkipJsonValue(c.text, 0);
    EXPECT_EQ(end != kJsonBad, c.valid);
    if (c.valid) {
      EXPECT_EQ(SkipJsonSpace(c.text, end), c.text.size()) << "ends just after the value";
      // The last character consumed belongs to the value, so blanks after it are left to the
      // caller.
      EXPECT_FALSE(IsJsonSpace(c.text[end - 1]));
    }
    EXPECT_EQ(LibraryAccepts(c.text), c.valid);
  }
  // The bracket at offset 5 is inside a string; the array closes at 7, which gives 8.
  EXPECT_EQ(SkipJsonValue(R"([1, "]"] , 2)", 0), 8u) << "stops after the value";
}

// "[{"a":[{"a": … }]}]": arrays and objects alternating, `depth` containers in all.
std::string Nested(size_t depth) {
  std::string open, close;
  for (size_t i = 0; i < depth; ++i) {
    open += i % 2 == 0 ? "[" : "{\"a\":";
    // Closers go in at the front because the container opened last closes first: depth 3 gives
    // [{"a":[1]}].
    close.insert(0, i % 2 == 0 ? "]" : "}");
  }
  return open + "1" + close;
}

TEST(JsonScan, NestingAtAndBeyondTheLimit) {
  // SkipJsonValue and JsonNestingWithin must draw the line at the same depth, with the limit
  // itself still allowed.
  for (size_t limit : {size_t{1}, size_t{2}, kMaxJsonTableDepth, kMaxJsonInputDepth}) {
    SCOPED_TRACE(limit);
    std::string at = Nested(limit), beyond = Nested(limit + 1);
    EXPECT_EQ(SkipJsonValue(at, 0, limit), at.size());
    EXPECT_EQ(SkipJsonValue(beyond, 0, limit), kJsonBad);
    EXPECT_TRUE(JsonNestingWithin(at, limit));
    EXPECT_FALSE(JsonNestingWithin(beyond, limit));
  }
  EXPECT_EQ(SkipJsonValue("[[]]", 0, 1), kJsonBad) << "an empty container counts";

  // Far deeper than any limit, and across the scanner's own storage boundaries: no recursion,
  // and the kind of every open container is kept (a wrong one would close the wrong bracket).
  std::string deep = Nested(100'001);
  EXPECT_EQ(SkipJsonValue(deep, 0), deep.size());
  std::string crossed = deep;
  // The text ends in 100,001 closers, so this position is the closer of level 600, an object.
  // Swapping its kind keeps the number of brackets balanced, so only a scanner that remembers each
  // container's kind notices.
  crossed[crossed.size() - 600] = crossed[crossed.size() - 600] == ']' ? '}' : ']';
  EXPECT_EQ(SkipJsonValue(crossed, 0), kJsonBad);
}

TEST(JsonScan, NestingCountsOnlyBracketsOutsideStrings) {
  struct Case {
    std::string text;
    size_t limit;
    bool within;
  };
  // An escaped quote keeps the string open, but after an escaped backslash the quote ends it, so
  // the brackets that follow count. In "]][[[" a count allowed to go negative would end at 1 and
  // pass, though three are open.
  const Case cases[] = {
      {"", 0, true},
      {"[[]]", 2, true},
      {"[[]]", 1, false},
      {"[[],[]]", 2, true},
      {R"(["[[[[", {"k":"{{{{"}])", 2, true},
      {R"(["\"[[[["])", 1, true},
      {R"(["\\", [[]]])", 2, false},
      {"]]]][[", 2, true},  // a closing bracket with none open is passed over
      {"]][[[", 2, false},
      {"1 [[[ not json", 2, false},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonNestingWithin(c.text, c.limit), c.within) << c.text;
}

}  // namespace
}  // namespace zumira::base
