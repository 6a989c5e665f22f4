// Fenced blocks marked json (or unmarked) holding a JSON array become tables; on a screen the
// other fences stay for the Markdown step, elsewhere their opening markers go.
//
// Fences are handled front to back in one pass. A marker that is dropped is the start of a run of
// backticks, so dropping it never joins backticks into a new marker, and the search goes on from
// where it stands. Searches only move forward, and each remembers its last answer.
#include "base/strings.h"
#include "render/internal.h"

namespace zumira::render {
namespace {

constexpr std::string_view kFence = "```";

class ForwardFinder {
 public:
  ForwardFinder(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}

  // The first occurrence at or after `from`; `from` never decreases between calls.
  size_t Find(size_t from) {
    if (!known_ || from > found_) found_ = text_.find(needle_, from);
    known_ = true;
    return found_;
  }

 private:
  std::string_view text_, needle_;
  size_t found_ = 0;
  bool known_ = false;
};

std::vector<TextEdit> FenceEdits(std::string_view s, DisplayWidth width) {
  std::vector<TextEdit> edits;
  // On a screen a fence that is no table stays, to be drawn as a code block.
  const bool dropMarkers = width.tables != TableFit::kFitWidth;
  ForwardFinder marker(s, kFence), newline(s, "\n"), closing(s, kFence);
  size_t pos = 0;
  while (true) {
    size_t open = marker.Find(pos);
    if (open == std::string_view::npos) break;
    size_t nl = newline.Find(open + kFence.size());
    if (nl == std::string_view::npos) break;
    std::string_view info = base::TrimView(s.substr(open + kFence.size(), nl - open - kFence.size()));
    pos = open + kFence.size();
    if (!info.empty() && info != "json" && info != "JSON") {
      if (dropMarkers) edits.push_back({open, pos, {}});  // the marker goes, its line stays
      continue;
    }
    size_t close = closing.Find(nl + 1);
    if (close == std::string_view::npos) break;
    std::string_view body = base::TrimView(s.substr(nl + 1, close - nl - 1));
    size_t after = close + kFence.size();
    std::string table = jsonBodyToTable(body, width, tableByteBudget(after - open));
    if (table.empty()) {
      if (dropMarkers) edits.push_back({open, pos, {}});
      continue;
    }
    edits.push_back({open, after, std::move(table)});
    pos = after;
  }
  return edits;
}

}  // namespace

DisplayPieces replaceFencedJSONArrays(DisplayPieces pieces, DisplayWidth width) {
  return editTextPieces(std::move(pieces), [width](std::string_view text) { return FenceEdits(text, width); });
}

}  // namespace zumira::render
