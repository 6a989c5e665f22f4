/*
 * Swapping hands out the unfinished tail and empties the buffer in one step.
 */
#include "net/line_splitter.h"

namespace zumira::net {

std::string LineSplitter::Finish() {
  std::string out;
  out.swap(tail_);
  return out;
}

}  // namespace zumira::net
