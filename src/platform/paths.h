// Path helpers (POSIX): home and working directory, join, dir, base, clean, absolute.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace zumira::platform {

// $HOME, else the password database; an error when neither gives a directory.
base::Result<std::string> HomeDir();
base::Result<std::string> WorkingDir();

std::string Join(std::string_view a, std::string_view b);
// Lexical clean: removes "." elements, resolves ".." against the element before, collapses "//".
std::string Clean(std::string_view path);
// The directory part (Clean'ed), "." when there is none.
std::string Dir(std::string_view path);
std::string Base(std::string_view path);
bool IsAbs(std::string_view path);
// Joined to the working directory when relative, then cleaned.
base::Result<std::string> Abs(std::string_view path);

}  // namespace zumira::platform
