// Reading a line of secret text from the terminal without echo: the terminal's settings are
// restored afterwards whatever happens, and Ctrl+C or Ctrl+D on an empty line cancels.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zumira::cli {

// Longest secret accepted (bytes).
inline constexpr size_t kMaxSecretBytes = 4096;

// Turns echo off, then writes the prompt to out (so that nothing typed after the prompt is
// echoed), and reads from the terminal on fd until Enter. Backspace removes the last character,
// Ctrl+U the whole line; other control bytes are ignored. Fails when fd is not a terminal or on
// cancel.
base::Result<std::string> ReadSecretLine(int fd, std::ostream& out, std::string_view prompt);

// One line from a pipe or file on fd (without its line end), at most kMaxSecretBytes.
base::Result<std::string> ReadLineFromFd(int fd);

}  // namespace zumira::cli
