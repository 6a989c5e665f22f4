/*
 * Walks JSON text with the base scanners and returns the members or elements as views into it, so
 * the spelling of each value is kept. The caller's text must outlive those views. Malformed input
 * ends a walk early with whatever was gathered up to there. rawMemberFor links the walk to a
 * parsed tree and returns a copy.
 */
#include "mcpbridge/raw_json.h"

#include <nlohmann/json.hpp>

#include "base/json_scan.h"

namespace zumira::mcpbridge {
namespace {

// White space, and a byte order mark at the very start (the parser skips it too).
size_t SkipSpace(std::string_view s, size_t i) {
  if (i == 0 && s.starts_with("\xEF\xBB\xBF")) i = 3;
  return base::SkipJsonSpace(s, i);
}

}  // namespace

std::vector<RawMember> rawObjectMembers(std::string_view s) {
  std::vector<RawMember> out;
  size_t i = SkipSpace(s, 0);
  if (i >= s.size() || s[i] != '{') return out;
  i = SkipSpace(s, i + 1);
  while (i < s.size() && s[i] == '"') {
    std::string key;
    size_t key_end = base::ScanJsonString(s, i, &key);
    if (key_end == base::kJsonBad) break;
    i = SkipSpace(s, key_end);
    if (i >= s.size() || s[i] != ':') break;
    i = SkipSpace(s, i + 1);
    size_t value_end = base::SkipJsonValue(s, i);
    if (value_end == base::kJsonBad) break;
    // The view ends where the value ends: {"a": 1 , "b":[2]} gives "1" for a and "[2]" for b.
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
    size_t end = base::SkipJsonValue(s, i);
    if (end == base::kJsonBad) break;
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
    // Addresses are compared, not values, because two members may hold equal values; this finds
    // the name of the very member that Find chose.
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
  // If the walk did not meet that name, the parsed value is written out again, and its text may
  // then differ from the bytes received.
  return found ? std::string(raw) : base::DumpJson(*chosen);
}

}  // namespace zumira::mcpbridge
