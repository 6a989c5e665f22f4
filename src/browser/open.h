// Opening a URL in the user's browser.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zumira::browser {

// The commands that $BROWSER names for url, in order: the value is a list separated by ":", each
// entry split into words at white space (no shell, no quoting); "%s" in a word becomes the URL and
// "%%" a "%", and an entry without "%s" gets the URL as its last argument. Blank entries are
// skipped; a blank value gives xdg-open with the URL.
std::vector<std::vector<std::string>> BrowserCommands(std::string_view browser, const std::string& url);

// The variables of this process a browser inherits: the login basics, locale and desktop session,
// never keys or tokens.
const std::vector<std::string>& browserInheritedEnv();

// Starts the first of BrowserCommands($BROWSER) that can be started; no shell is involved, so the
// URL can only ever be an argument. Returns at once: the child runs in its own process group with
// its standard streams on /dev/null and is reaped by a detached thread. Fails, with the first
// command's error in Chinese ("无法打开浏览器：未找到 xdg-open"), only when none can be started.
base::Status Open(const std::string& url);

// Open, and when the program then ends with a failure (a non-zero exit status or a signal),
// on_failure is called once with it, on the reaping thread. A handler such as xdg-open on a
// machine without a desktop starts fine and fails this way.
base::Status Open(const std::string& url, std::function<void(const base::Error&)> on_failure);

}  // namespace zumira::browser
