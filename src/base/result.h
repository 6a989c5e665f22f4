// Result<T> and Status: a value or an Error.
#pragma once

#include <expected>

#include "base/error.h"

namespace zumira::base {

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> Fail(std::string message) { return std::unexpected<Error>(Error(std::move(message))); }

inline Status Ok() { return {}; }

}  // namespace zumira::base
