// The body of a fluent setter on a plain value: a copy with one member replaced.
#pragma once

#include <utility>

namespace zumira::base {

template <class T, class M, class V>
T WithMember(T copy, M T::*member, V&& value) {
  copy.*member = std::forward<V>(value);
  return copy;
}

}  // namespace zumira::base
