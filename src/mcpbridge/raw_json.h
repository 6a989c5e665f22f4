// The exact text of members and elements of JSON that a parser has already accepted, so that
// raw values ("result", "inputSchema") are passed on byte for byte as received.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.h"

namespace zumira::mcpbridge {

struct RawMember {
  std::string key;         // decoded member name
  std::string_view value;  // the value's text, no surrounding white space
};

// Members of a valid JSON object text, in order (empty for anything else).
std::vector<RawMember> rawObjectMembers(std::string_view text);
// Elements of a valid JSON array text, in order (empty for anything else).
std::vector<std::string_view> rawArrayElements(std::string_view text);

// The raw text of the member that JsonRecord::Find(key) picks in `parsed` (the parse of `text`):
// absent gives an empty text.
std::string rawMemberFor(std::string_view text, const base::Json& parsed, std::string_view key);

}  // namespace zumira::mcpbridge
