/*
 * Gathers an event's data lines in data_ until an empty line joins them and hands the text over.
 */
#include "mcpbridge/sse_reader.h"

#include "base/strings.h"

namespace zumira::mcpbridge {

std::optional<std::string> SseEventReader::Line(std::string_view line) {
  if (line.empty()) {
    // The flag counts, not the text: a lone "data:" line still yields an event, with an empty
    // payload.
    if (!has_data_) return std::nullopt;
    std::string joined = base::Trim(base::JoinStrings(data_, "\n"));
    data_.clear();
    has_data_ = false;
    return joined;
  }
  if (line.starts_with("data:")) {
    data_.push_back(base::Trim(line.substr(5)));
    has_data_ = true;
  }
  return std::nullopt;
}

}  // namespace zumira::mcpbridge
