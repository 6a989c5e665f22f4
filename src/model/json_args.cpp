#include "model/json_args.h"

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/strings.h"
#include "model/chat_records.h"

namespace zumira::model {

base::Result<base::Json> parseJsonBounded(std::string_view text) {
  if (auto st = checkJsonDepth(text); !st) return base::Fail(st.error());
  return base::ParseJson(text);
}

base::Result<base::Json> parseJsonObject(std::string_view text, std::string_view where) {
  auto j = parseJsonBounded(text);
  if (!j) return base::Fail(j.error());
  if (j->is_null()) return base::Json::object();
  if (!j->is_object()) {
    return base::Fail(base::Format("json: cannot unmarshal %s into %s of type object", base::JsonTypeName(*j), where));
  }
  return j;
}

}  // namespace zumira::model

namespace zumira::model {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t SkipSpace(std::string_view s, size_t i) {
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

// s[i] is '"'; returns the index after the closing quote.
size_t SkipString(std::string_view s, size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') ++i;
    else if (s[i] == '"') return i + 1;
  }
  return s.size();
}

// The end of the (valid) JSON value starting at s[i].
size_t SkipValue(std::string_view s, size_t i) {
  if (i >= s.size()) return i;
  if (s[i] == '"') return SkipString(s, i);
  if (s[i] == '{' || s[i] == '[') {
    size_t depth = 0;
    while (i < s.size()) {
      char c = s[i];
      if (c == '"') {
        i = SkipString(s, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return i + 1;
      ++i;
    }
    return i;
  }
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && !IsSpace(s[i])) ++i;
  return i;
}

}  // namespace

std::optional<std::string> rawMember(std::string_view text, std::string_view key) {
  auto j = parseJsonBounded(text);
  if (!j || !j->is_object()) return std::nullopt;
  std::optional<std::string> exact, folded;
  size_t i = SkipSpace(text, 0) + 1;  // past '{'
  while (true) {
    i = SkipSpace(text, i);
    if (i >= text.size() || text[i] != '"') break;
    size_t key_end = SkipString(text, i);
    auto name = base::ParseJson(text.substr(i, key_end - i));
    i = SkipSpace(text, key_end) + 1;  // past ':'
    i = SkipSpace(text, i);
    size_t end = SkipValue(text, i);
    if (name && name->is_string()) {
      const std::string& n = name->get_ref<const std::string&>();
      if (n == key) exact = std::string(text.substr(i, end - i));
      else if (base::EqualFoldASCII(n, key)) folded = std::string(text.substr(i, end - i));
    }
    i = SkipSpace(text, end);
    if (i >= text.size() || text[i] != ',') break;
    ++i;
  }
  return exact ? exact : folded;
}

}  // namespace zumira::model
