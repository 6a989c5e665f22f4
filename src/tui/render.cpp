#include "tui/render.h"

#include "base/strings.h"
#include "tui/render_internal.h"

namespace zumira::tui {

void appendDisplayText(DisplayPieces& pieces, std::string_view text) {
  if (text.empty()) return;
  if (pieces.empty() || pieces.back().table) pieces.push_back({std::string(), false});
  pieces.back().text += text;
}

std::string joinDisplayPieces(const DisplayPieces& pieces) {
  std::string out;
  bool last_table = false;
  for (const auto& p : pieces) {
    if (p.text.empty()) continue;
    // A table never shares a line with text or with another table.
    if (!out.empty() && (p.table || last_table) && out.back() != '\n' && p.text.front() != '\n') out += '\n';
    out += p.text;
    last_table = p.table;
  }
  return out;
}

std::string formatDisplayContent(std::string_view text, int width) {
  if (base::IsBlank(text)) return std::string(text);
  std::string s = base::Trim(stripPickupCodeFromText(stylePayQRBlocks(text)));
  if (auto envelope = formatAPIEnvelope(s, width)) return *envelope;

  DisplayPieces pieces{{std::move(s), false}};
  pieces = replaceFencedJSONArrays(std::move(pieces), width);
  pieces = replaceEmbeddedJSONArrays(std::move(pieces), width);
  pieces = replaceMarkdownPipeTables(std::move(pieces), width);
  std::string result = joinDisplayPieces(pieces);

  // A text that is a whole list of objects (drawn tables never parse as one).
  bool has_table = false;
  for (const auto& p : pieces) has_table = has_table || p.table;
  if (!has_table) {
    if (auto rows = parseObjectRows(result)) {
      std::string table = renderObjectTable(*rows, width, tableByteBudget(result.size()));
      if (!table.empty()) return table;
    }
  }
  return result;
}

}  // namespace zumira::tui
