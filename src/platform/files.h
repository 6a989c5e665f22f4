// File-system helpers with platform-worded errors ("open PATH: no such file or directory").
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

#include "base/result.h"

namespace zumira::platform {

// Wrapped by every error caused by a missing file, so callers can test base::Is(err, ErrNotExist()).
const base::Error& ErrNotExist();

base::Result<std::string> ReadFile(const std::string& path);
// Writes the whole text to a temporary file in the same directory and renames it over path.
// A new file gets `mode`; an existing file keeps its mode. The directory must exist. A symbolic
// link is followed: the file it names is replaced and the link stays.
base::Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode);
base::Status MkdirAll(const std::string& path, mode_t mode);
base::Status RemoveFile(const std::string& path);  // a missing file is no error
// Result: true when something exists at path; an error other than "does not exist" is returned.
base::Result<bool> PathExists(const std::string& path);

}  // namespace zumira::platform
