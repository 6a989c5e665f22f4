// Incremental reader of newline-delimited JSON-RPC messages: chunks in, complete lines out.
// Independent of any I/O; "\r" before the line feed is dropped; lines have no length limit.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "net/line_splitter.h"

namespace zumira::mcpbridge {

class JsonRpcLineReader {
 public:
  JsonRpcLineReader() : splitter_(net::LineSplitter::Options{.strip_cr = true}) {}

  void Feed(std::string_view chunk);
  // End of input: a last line without a line feed becomes a line of its own.
  void Finish();
  // The next complete line, oldest first.
  std::optional<std::string> Next();

 private:
  net::LineSplitter splitter_;
  std::deque<std::string> lines_;
};

}  // namespace zumira::mcpbridge
