#include "mcpbridge/raw_json.h"

#include <nlohmann/json.hpp>

namespace zumira::mcpbridge {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t SkipSpace(std::string_view s, size_t i) {
  if (i == 0 && s.starts_with("\xEF\xBB\xBF")) i = 3;
  while (i < s.size() && IsSpace(s[i])) ++i;
  return i;
}

// s[i] is '"'; returns the index after the closing quote.
size_t SkipString(std::string_view s, size_t i) {
  ++i;
  while (i < s.size()) {
    char c = s[i];
    if (c == '\\') {
      i += 2;
      continue;
    }
    ++i;
    if (c == '"') break;
  }
  return std::min(i, s.size());
}

// Returns the index after the value that starts at s[i].
size_t SkipValue(std::string_view s, size_t i) {
  if (i >= s.size()) return i;
  if (s[i] == '"') return SkipString(s, i);
  if (s[i] == '{' || s[i] == '[') {
    int depth = 0;
    while (i < s.size()) {
      char c = s[i];
      if (c == '"') {
        i = SkipString(s, i);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        --depth;
        if (depth == 0) return i + 1;
      }
      ++i;
    }
    return i;
  }
  while (i < s.size() && !IsSpace(s[i]) && s[i] != ',' && s[i] != ']' && s[i] != '}') ++i;
  return i;
}

std::string DecodeKey(std::string_view quoted) {
  std::string_view inner = quoted.substr(1, quoted.size() >= 2 ? quoted.size() - 2 : 0);
  if (inner.find('\\') == std::string_view::npos) return std::string(inner);
  try {
    return base::Json::parse(quoted).get<std::string>();
  } catch (const base::Json::exception&) {
    return std::string(inner);
  }
}

}  // namespace

std::vector<RawMember> rawObjectMembers(std::string_view s) {
  std::vector<RawMember> out;
  size_t i = SkipSpace(s, 0);
  if (i >= s.size() || s[i] != '{') return out;
  i = SkipSpace(s, i + 1);
  while (i < s.size() && s[i] == '"') {
    size_t key_end = SkipString(s, i);
    std::string key = DecodeKey(s.substr(i, key_end - i));
    i = SkipSpace(s, key_end);
    if (i >= s.size() || s[i] != ':') break;
    i = SkipSpace(s, i + 1);
    size_t value_end = SkipValue(s, i);
    out.push_back({std::move(key), s.substr(i, value_end - i)});
    i = SkipSpace(s, value_end);
    if (i >= s.size() || s[i] != ',') break;
    i = SkipSpace(s, i + 1);
  }
  return out;
}

std::vector<std::string_view> rawArrayElements(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = SkipSpace(s, 0);
  if (i >= s.size() || s[i] != '[') return out;
  i = SkipSpace(s, i + 1);
  while (i < s.size() && s[i] != ']') {
    size_t end = SkipValue(s, i);
    if (end == i) break;
    out.push_back(s.substr(i, end - i));
    i = SkipSpace(s, end);
    if (i >= s.size() || s[i] != ',') break;
    i = SkipSpace(s, i + 1);
  }
  return out;
}

std::string rawMemberFor(std::string_view text, const base::Json& parsed, std::string_view key) {
  base::JsonRecord rec(parsed, "");
  const base::Json* chosen = rec.Find(key);
  if (!chosen) return "";
  std::string chosen_key;
  for (auto it = parsed.begin(); it != parsed.end(); ++it) {
    if (&*it == chosen) {
      chosen_key = it.key();
      break;
    }
  }
  // A repeated member: the parser keeps the last one, so does this.
  std::string_view raw;
  bool found = false;
  for (const auto& m : rawObjectMembers(text)) {
    if (m.key == chosen_key) {
      raw = m.value;
      found = true;
    }
  }
  return found ? std::string(raw) : base::DumpJson(*chosen);
}

}  // namespace zumira::mcpbridge
