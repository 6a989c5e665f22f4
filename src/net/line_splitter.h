// Incremental line splitter: fed with chunks of any size, it hands out every complete line
// ("\n" removed) and keeps the unfinished tail. The cost is linear in the input because a chunk is
// scanned once and complete lines inside it are never copied.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace zumira::net {

// The longest line of an event stream a reader accepts from a server.
inline constexpr size_t kMaxEventLineBytes = 4 << 20;

class LineSplitter {
 public:
  struct Options {
    // Remove every "\r" at the end of a line (so "\r\n" endings read like "\n").
    bool strip_cr = false;
    // Longest line accepted ("\n" not counted); zero means no limit. A longer line ends the
    // splitting: it is dropped with everything after it and Overflowed() turns true.
    size_t max_line = 0;
  };

  LineSplitter() = default;
  explicit LineSplitter(Options opts) : opts_(opts) {}

  // Calls on_line(std::string_view) for every line completed by this chunk. The view is valid only
  // during the call.
  template <class F>
  void Feed(std::string_view chunk, F&& on_line) {
    if (overflowed_) return;
    if (!tail_.empty()) {
      const char* nl = static_cast<const char*>(std::memchr(chunk.data(), '\n', chunk.size()));
      size_t n = nl == nullptr ? chunk.size() : static_cast<size_t>(nl - chunk.data());
      if (TooLong(tail_.size() + n)) return;
      if (nl == nullptr) {
        tail_.append(chunk);
        return;
      }
      tail_.append(chunk.data(), n);
      Emit(tail_, on_line);
      tail_.clear();
      chunk.remove_prefix(n + 1);
    }
    while (!chunk.empty()) {
      const char* nl = static_cast<const char*>(std::memchr(chunk.data(), '\n', chunk.size()));
      if (nl == nullptr) break;
      size_t n = static_cast<size_t>(nl - chunk.data());
      if (TooLong(n)) return;
      Emit(chunk.substr(0, n), on_line);
      chunk.remove_prefix(n + 1);
    }
    if (TooLong(chunk.size())) return;
    tail_.append(chunk);
  }

  // A line longer than Options::max_line arrived; nothing is handed out any more.
  bool Overflowed() const { return overflowed_; }

  // The text after the last "\n" (a line cut off by the end of input), unmodified; the splitter is
  // empty afterwards and may be fed again.
  std::string Finish();

  // Bytes held back waiting for a "\n".
  size_t Pending() const { return tail_.size(); }

 private:
  bool TooLong(size_t n) {
    if (opts_.max_line == 0 || n <= opts_.max_line) return false;
    overflowed_ = true;
    tail_.clear();
    tail_.shrink_to_fit();
    return true;
  }

  template <class F>
  void Emit(std::string_view line, F& on_line) {
    if (opts_.strip_cr) {
      while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    on_line(line);
  }

  Options opts_;
  std::string tail_;
  bool overflowed_ = false;
};

}  // namespace zumira::net
