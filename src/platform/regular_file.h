// Reading files that someone else may have placed: regular files only, never a device, FIFO or
// socket, and never more than a stated size.
#pragma once

#include <cstddef>
#include <string>

#include "base/result.h"

namespace zumira::platform {

// Wrapped by the error for a file larger than the cap.
const base::Error& ErrFileTooLarge();
// Wrapped by the error for something that is not a regular file (after following links).
const base::Error& ErrNotRegular();

// Reads the whole file when it is a regular file of at most max_bytes. It is opened without
// blocking, so a FIFO is refused at once instead of waiting for a writer; the size is checked
// while reading too (files under /proc report 0). A missing file wraps ErrNotExist().
base::Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes);

}  // namespace zumira::platform
