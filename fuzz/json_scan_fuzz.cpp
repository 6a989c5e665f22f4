// The JSON scanning kit on arbitrary bytes: a whole value is accepted exactly when the JSON library
// accepts it, a string decodes to the library's text, and the quick nesting count agrees with the
// validating skip on every text the library accepts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_scan.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zumira::base;
  using zumira::fuzz::Check;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (text.starts_with("\xEF\xBB\xBF")) return 0;  // the library skips a byte order mark; the kit does not
  // The library takes a raw NUL byte for the end of the input; base::ParseJson refuses such text
  // before the library sees it, so the two readings are compared only without one.
  if (text.find('\0') != std::string_view::npos) return 0;

  size_t end = SkipJsonValue(text, 0);
  bool whole = end != kJsonBad && SkipJsonSpace(text, end) == text.size();
  bool accepted = nlohmann::json::accept(text.begin(), text.end());
  Check(whole == accepted, "the kit and the library disagree on a value");
  if (!accepted) return 0;

  nlohmann::json j = nlohmann::json::parse(text.begin(), text.end());
  if (j.is_string()) {
    std::string decoded;
    size_t start = SkipJsonSpace(text, 0);
    Check(ScanJsonString(text, start, &decoded) == end, "a string ends elsewhere");
    Check(decoded == j.get<std::string>(), "a string decodes differently");
  }
  if (j.is_number()) {
    JsonNumber n;
    ScanJsonNumber(text, SkipJsonSpace(text, 0), &n);
    Check(n.is_int64 == (j.is_number_integer() && !(j.is_number_unsigned() && j.get<uint64_t>() > INT64_MAX)),
          "a number is an int64 in one reading only");
    Check(!n.is_int64 || n.int64 == j.get<int64_t>(), "an int64 reads differently");
  }
  for (size_t limit : {size_t{1}, size_t{3}, size_t{16}}) {
    Check(JsonNestingWithin(text, limit) == (SkipJsonValue(text, 0, limit) != kJsonBad),
          "the nesting count and the skip disagree on depth");
  }
  return 0;
}
