// The process's standard output and error as streams for the command tree.
//
// They stand in for std::cout and std::cerr: a translation unit that includes <iostream> sets up
// the standard streams and the C++ locale when the program starts, whatever the run then does,
// and that set-up is about a fifth of the start of `zumira -h`. These are built on first use and
// write through C stdio, as std::cout does, so their output keeps its order with printf's.
#pragma once

#include <ostream>

namespace zumira::cli::command {

std::ostream& StandardOut();
std::ostream& StandardErr();

}  // namespace zumira::cli::command
