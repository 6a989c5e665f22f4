// Keeping secrets out of core files.
#pragma once

#include "base/result.h"

namespace zumira::platform {

// Sets the core file size limit to 0, soft and hard, so a crash of this process (or of a child,
// which inherits the limit) cannot write the API key or the order token into a core file.
base::Status DisableCoreDumps();

}  // namespace zumira::platform
