// The plain reading of "is there an array of objects at this [": walk to the bracket that brings
// the depth back to zero (strings skipped) and parse that span. Quadratic on purpose; the tests
// and the fuzz target compare the one-pass scanner against it.
#pragma once

#include <optional>
#include <string_view>

#include "render/internal.h"

namespace zumira::render::reference {

inline std::optional<size_t> ObjectArrayEnd(std::string_view s, size_t start) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (size_t i = start; i < s.size(); ++i) {
    char c = s[i];
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']' && --depth == 0) {
      if (parseObjectRows(s.substr(start, i + 1 - start))) return i + 1;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace zumira::render::reference
