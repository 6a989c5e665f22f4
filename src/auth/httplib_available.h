// Whether the HTTP server library of the login callback can be loaded (it is opened on first use).
#pragma once

#include "base/result.h"

namespace zumira::auth {

// An error naming the missing Debian package when the library cannot be opened.
base::Status HttplibAvailable();

}  // namespace zumira::auth
