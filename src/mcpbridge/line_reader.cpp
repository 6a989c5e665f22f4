/*
 * Cuts incoming chunks into lines: Feed queues each line the splitter completes, Finish queues a
 * non-empty unterminated rest, and Next hands them out in arrival order.
 */
#include "mcpbridge/line_reader.h"

namespace zumira::mcpbridge {

void JsonRpcLineReader::Feed(std::string_view chunk) {
  splitter_.Feed(chunk, [this](std::string_view line) { lines_.emplace_back(line); });
}

void JsonRpcLineReader::Finish() {
  std::string tail = splitter_.Finish();
  while (!tail.empty() && tail.back() == '\r') tail.pop_back();
  if (!tail.empty()) lines_.push_back(std::move(tail));
}

std::optional<std::string> JsonRpcLineReader::Next() {
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

}  // namespace zumira::mcpbridge
