// Incremental reader of newline-delimited JSON-RPC messages: chunks in, complete lines out.
// Independent of any I/O; "\r" before the line feed is dropped; lines are bounded.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "net/line_splitter.h"

namespace zumira::mcpbridge {

// The longest line (one whole message) read from a sub-process server.
inline constexpr size_t kMaxStdioLineBytes = 32 << 20;

class JsonRpcLineReader {
 public:
  explicit JsonRpcLineReader(size_t max_line = kMaxStdioLineBytes)
      : splitter_(net::LineSplitter::Options{.strip_cr = true, .max_line = max_line}) {}

  void Feed(std::string_view chunk);
  // End of input: a last line without a line feed becomes a line of its own.
  void Finish();
  // A line longer than the limit arrived: it and everything after it are dropped, and no line
  // after the ones already complete is handed out.
  bool Overflowed() const { return splitter_.Overflowed(); }
  // The next complete line, oldest first.
  std::optional<std::string> Next();

 private:
  net::LineSplitter splitter_;
  std::deque<std::string> lines_;
};

}  // namespace zumira::mcpbridge
