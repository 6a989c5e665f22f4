// How wide this process counts East Asian ambiguous characters (· — … “ ” × ° ① α): measured
// once from the terminal, so that tables and the screen agree with what the terminal draws.
#pragma once

#include <chrono>
#include <optional>

#include "term/width.h"

namespace zumira::term {

// The width rule for every width in the process, decided on the first call and kept:
// ZUMIRA_AMBIGUOUS_WIDTH=narrow|wide when set; otherwise, when standard input and output are a
// terminal, the terminal's answer to the probe below (narrow when it does not answer, or when
// this process is not in the terminal's foreground); without a terminal, wide (tables written to
// a file or a pipe count them as two). A program that reads the terminal must call this before
// its input loop starts, or the loop would take the terminal's answer for input.
WidthOptions ProcessWidths();

// Writes "\r", one ambiguous character and a cursor position request to out_fd, with in_fd (a
// terminal) briefly in non-canonical, no-echo mode, and reads the report "ESC [ row ; col R" for
// at most `limit`. Then erases what it wrote ("\r", erase line) and restores the mode. Returns the
// cells the character took (1 or 2), nothing when no usable report came in time.
std::optional<int> ProbeAmbiguousCells(int in_fd, int out_fd, std::chrono::milliseconds limit);

}  // namespace zumira::term
