// Opening a URL in the user's browser.
#pragma once

#include <functional>
#include <string>

#include "base/result.h"

namespace zumira::browser {

// Starts the program named by $BROWSER (trimmed, when non-blank), else xdg-open, with the URL as
// its one argument; no shell is involved, so the URL can only ever be that argument. Returns at
// once: the child runs in its own process group with its standard streams on /dev/null and is
// reaped by a detached thread. Fails only when the program cannot be started.
base::Status Open(const std::string& url);

// Open, and when the program then ends with a failure (a non-zero exit status or a signal),
// on_failure is called once with it, on the reaping thread. A handler such as xdg-open on a
// machine without a desktop starts fine and fails this way.
base::Status Open(const std::string& url, std::function<void(const base::Error&)> on_failure);

}  // namespace zumira::browser
