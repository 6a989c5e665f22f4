// Incremental reader of a Server-Sent-Events stream: chunks in, the joined "data:" payload of
// every finished event out. Independent of any I/O.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/line_splitter.h"

namespace zumira::mcpbridge {

// Lines end at "\n" (every "\r" before it is dropped). A "data:" line adds its rest, trimmed, to
// the current event; other non-empty lines are ignored; an empty line ends the event. An event is
// delivered, its data lines joined with "\n" and trimmed, when it had at least one data line.
class SseEventReader {
 public:
  SseEventReader() : splitter_(net::LineSplitter::Options{.strip_cr = true, .max_line = net::kMaxEventLineBytes}) {}

  // Calls on_event(std::string_view) for each event finished by this chunk; on_event returns
  // false to stop (the rest of the chunk is then not read and Feed returns false).
  template <class F>
  bool Feed(std::string_view chunk, F&& on_event) {
    if (stopped_) return false;
    splitter_.Feed(chunk, [&](std::string_view line) {
      if (stopped_) return;
      if (auto ev = Line(line); ev && !on_event(std::string_view(*ev))) stopped_ = true;
    });
    if (splitter_.Overflowed()) stopped_ = true;
    return !stopped_;
  }

  // A line longer than net::kMaxEventLineBytes ended the reading.
  bool Overflowed() const { return splitter_.Overflowed(); }

  // End of the stream: a pending line and event are finished as if a blank line followed.
  template <class F>
  void Finish(F&& on_event) {
    if (stopped_) return;
    std::string tail = splitter_.Finish();
    while (!tail.empty() && tail.back() == '\r') tail.pop_back();
    if (auto ev = Line(tail)) {
      if (!on_event(std::string_view(*ev))) stopped_ = true;
      return;
    }
    if (auto ev = Line("")) {
      if (!on_event(std::string_view(*ev))) stopped_ = true;
    }
  }

 private:
  // Handles one line; returns the finished event's data when the line ends one.
  std::optional<std::string> Line(std::string_view line);

  net::LineSplitter splitter_;
  std::vector<std::string> data_;
  bool has_data_ = false;
  bool stopped_ = false;
};

}  // namespace zumira::mcpbridge
