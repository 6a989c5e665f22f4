// JSON arrays of objects standing in free text become tables in place.
#include "render/internal.h"

namespace zumira::render {
namespace {

std::vector<TextEdit> ArrayEdits(std::string_view s, DisplayWidth width) {
  std::vector<TextEdit> edits;
  JsonArrayScanner scanner(s);
  for (size_t at = s.find('['); at != std::string_view::npos; at = s.find('[', at + 1)) {
    size_t end = 0;
    auto rows = scanJSONArray(scanner, s, at, &end);
    if (!rows) continue;
    std::string table = renderObjectTable(std::move(*rows), width, tableByteBudget(end - at));
    // The array stays as text, and the search moves on to the next "[", which may lie inside it.
    if (table.empty()) continue;
    edits.push_back({at, end, std::move(table)});
    // The loop adds one, so the search resumes at end and edits cannot overlap: an array at [5,
    // 20) sets at to 19 and the next find starts at 20.
    at = end - 1;
  }
  return edits;
}

}  // namespace

DisplayPieces replaceEmbeddedJSONArrays(DisplayPieces pieces, DisplayWidth width) {
  return editTextPieces(std::move(pieces), [width](std::string_view text) { return ArrayEdits(text, width); });
}

}  // namespace zumira::render
