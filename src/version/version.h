// The program's version: the build setting ZUMIRA_VERSION, trimmed. Empty for a development build.
#pragma once

#include <string>

namespace zumira::version {

// The version text, trimmed; empty in a development build.
const std::string& Version();

// The version as shown to the user: Version(), or "dev" when it is blank.
std::string VersionText();

}  // namespace zumira::version
