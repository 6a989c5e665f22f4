// File size and whole-file copies that never leave a half-written destination.
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string>

#include "base/result.h"

namespace zumira::platform {

// The size from the file's status (symbolic links followed).
base::Result<int64_t> FileSize(const std::string& path);

// Copies every byte of src to a temporary file beside dst, flushes it and renames it over dst,
// so dst is either the old file or the complete copy. The copy gets `mode`. Replacing a program
// that is running works, since its file is not opened for writing.
base::Status CopyFileAtomic(const std::string& src, const std::string& dst, mode_t mode);

}  // namespace zumira::platform
