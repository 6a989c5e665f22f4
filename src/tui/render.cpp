/*
 * Turns an assistant reply into the text shown on screen. formatDisplayContent first edits the
 * reply as one string, then as a list of pieces, each either plain text or a drawn table. The
 * table passes run in turn and change only text pieces, so a table drawn by one is not parsed
 * again by the next.
 */
#include "tui/render.h"

#include "base/strings.h"
#include "tui/render_internal.h"

namespace zumira::tui {

void appendDisplayText(DisplayPieces& pieces, std::string_view text) {
  if (text.empty()) return;
  if (pieces.empty() || pieces.back().table) pieces.push_back({std::string(), false});
  pieces.back().text += text;
}

void applyTextEdits(std::string text, std::vector<TextEdit> edits, DisplayPieces& out) {
  if (edits.empty()) {
    if (out.empty() || out.back().table) {
      out.push_back({std::move(text), false});
    } else {
      out.back().text += text;
    }
    return;
  }
  // Edits must be sorted and must not overlap, or the unsigned e.begin - pos would wrap. An edit
  // with an empty table only deletes its range.
  size_t pos = 0;
  for (auto& e : edits) {
    appendDisplayText(out, std::string_view(text).substr(pos, e.begin - pos));
    if (!e.table.empty()) out.push_back({std::move(e.table), true});
    pos = e.end;
  }
  appendDisplayText(out, std::string_view(text).substr(pos));
}

DisplayPieces editTextPieces(DisplayPieces pieces,
                             const std::function<std::vector<TextEdit>(std::string_view)>& find_edits) {
  DisplayPieces out;
  for (auto& p : pieces) {
    if (p.table) {
      out.push_back(std::move(p));
    } else {
      auto edits = find_edits(p.text);
      applyTextEdits(std::move(p.text), std::move(edits), out);
    }
  }
  return out;
}

std::string joinDisplayPieces(const DisplayPieces& pieces) {
  std::string out;
  size_t total = 0;
  for (const auto& p : pieces) total += p.text.size() + 1;
  out.reserve(total);
  // Pieces "a", table T and "b" come out on three lines; a line break already present on either
  // side of a seam is not doubled.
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
  std::string s = stripPickupCodeFromText(stylePayQRBlocks(std::string(text)));
  // The offset and length are taken before s changes, because kept points into it: "  hi\n" gives
  // 2 and 2, is cut to four bytes, then loses its first two.
  std::string_view kept = base::TrimView(s);
  size_t front = static_cast<size_t>(kept.data() - s.data()), size = kept.size();
  s.resize(front + size);
  s.erase(0, front);
  if (auto envelope = formatAPIEnvelope(s, width)) return *envelope;

  DisplayPieces pieces{{std::move(s), false}};
  pieces = replaceFencedJSONArrays(std::move(pieces), width);
  pieces = replaceEmbeddedJSONArrays(std::move(pieces), width);
  pieces = replaceMarkdownPipeTables(std::move(pieces), width);
  // Moving the text out leaves the table flag readable for the check below.
  std::string result = pieces.size() == 1 && !pieces[0].table ? std::move(pieces[0].text) : joinDisplayPieces(pieces);

  // A text that is a whole list of objects (drawn tables never parse as one).
  bool has_table = false;
  for (const auto& p : pieces) has_table = has_table || p.table;
  if (!has_table) {
    if (auto rows = parseObjectRows(result)) {
      std::string table = renderObjectTable(std::move(*rows), width, tableByteBudget(result.size()));
      if (!table.empty()) return table;
    }
  }
  return result;
}

}  // namespace zumira::tui
