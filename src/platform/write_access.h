// Whether the running user may replace a file: decided by the permission bits that apply to it,
// so that a file or directory made read-only is respected even by root.
#pragma once

#include <sys/stat.h>
#include <string>

#include "base/result.h"

namespace zumira::platform {

// The write bit of the class (owner, group, other) that applies to the effective user; for root,
// any write bit at all.
bool ModeAllowsWrite(const struct stat& st);

// Ok when a save may replace (or create) path: the file, when it exists, and its directory allow
// writing by ModeAllowsWrite. Symbolic links are followed. The refusal names the path.
base::Status CheckWritable(const std::string& path);

// The refusals, shared with the writer.
base::Error ReadOnlyFileError(const std::string& path);
base::Error ReadOnlyDirError(const std::string& path, const std::string& dir);

}  // namespace zumira::platform
