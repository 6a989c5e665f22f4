// Writing a whole buffer to a file descriptor.
#pragma once

#include <string_view>

namespace zumira::base {

// Writes all of data to fd, retrying after interruptions and waiting while a non-blocking fd is
// full. False, with errno set, when a write fails.
bool WriteAll(int fd, std::string_view data);

}  // namespace zumira::base
