// JSON arrays of objects standing in free text become tables in place.
#include "tui/render_internal.h"

namespace zumira::tui {
namespace {

// One scanner serves the whole text, so what it learned about nested brackets is reused. A bracket
// that yields no table stays text, and the search goes on inside it.
void ReplaceArrays(std::string_view s, int width, DisplayPieces& out) {
  JsonArrayScanner scanner(s);
  size_t pos = 0;
  for (size_t at = s.find('['); at != std::string_view::npos; at = s.find('[', at + 1)) {
    size_t end = 0;
    auto rows = scanJSONArray(scanner, s, at, &end);
    if (!rows) continue;
    std::string table = renderObjectTable(*rows, width, tableByteBudget(end - at));
    if (table.empty()) continue;
    appendDisplayText(out, s.substr(pos, at - pos));
    out.push_back({std::move(table), true});
    // In x [{"a":1}] y the array has at 2 and end 11; find then resumes at 11, past any brackets
    // inside the array.
    pos = end;
    at = end - 1;
  }
  appendDisplayText(out, s.substr(pos));
}

}  // namespace

DisplayPieces replaceEmbeddedJSONArrays(DisplayPieces pieces, int width) {
  DisplayPieces out;
  for (auto& p : pieces) {
    if (p.table) {
      out.push_back(std::move(p));
    } else {
      ReplaceArrays(p.text, width, out);
    }
  }
  return out;
}

}  // namespace zumira::tui
