// Decoding of the JSON texts that models and tools send (parsed with base::ParseJson, which
// refuses nesting deeper than kMaxJsonInputDepth) into the record shapes the ordering rules read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json_record.h"
#include "base/result.h"

namespace zumira::model {

// text decoded as a JSON object (null counts as an empty one); `where` names it in errors.
base::Result<base::Json> parseJsonObject(std::string_view text, std::string_view where);

}  // namespace zumira::model

namespace zumira::model {

// The JSON text of member `key` of the object in `text`, exactly as written (the key matched
// exactly, else without regard to ASCII case; the last such member wins, as when decoding).
// nullopt when text is no valid JSON object or has no such member.
std::optional<std::string> rawMember(std::string_view text, std::string_view key);

}  // namespace zumira::model
