// Header fields as name and value pairs in the order they came or were set, and the one lookup of a
// field by name (ASCII letter case ignored) that the client and the loopback server share.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zumira::net {

using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// The value of the first field of that name in any letter case; nullptr when there is none.
const std::string* FindHeader(const HeaderFields& fields, std::string_view name);
std::string* FindHeader(HeaderFields& fields, std::string_view name);

}  // namespace zumira::net
