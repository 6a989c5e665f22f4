/*
 * Wraps C's stdout and stderr in function-local streams; each buffer is declared before its
 * stream, so it is destroyed after it.
 */
#include "cli/command/std_streams.h"

#include <ext/stdio_sync_filebuf.h>

#include <cstdio>

namespace zumira::cli::command {

std::ostream& StandardOut() {
  static __gnu_cxx::stdio_sync_filebuf<char> buf(stdout);
  static std::ostream out(&buf);
  return out;
}

std::ostream& StandardErr() {
  static __gnu_cxx::stdio_sync_filebuf<char> buf(stderr);
  static std::ostream err(&buf);
  return err;
}

}  // namespace zumira::cli::command
