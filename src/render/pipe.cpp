// Markdown pipe tables become terminal tables.
#include "base/strings.h"
#include "render/internal.h"

namespace zumira::render {
namespace {

// Offsets refer to the unchanged `s`, and the edits come out in ascending order without overlap,
// as applyTextEdits needs when it copies the text between them.
std::vector<TextEdit> PipeEdits(std::string_view s, DisplayWidth width) {
  std::vector<TextEdit> edits;
  auto line_end = [&](size_t start) {
    size_t nl = s.find('\n', start);
    return nl == std::string_view::npos ? s.size() : nl;
  };
  for (size_t start = 0; start <= s.size();) {
    size_t end = line_end(start);
    if (!isPipeTableRow(s.substr(start, end - start))) {
      start = end + 1;
      continue;
    }
    // A run: this line and the pipe lines right after it.
    size_t run_begin = start, run_end = end;
    std::vector<std::string> rows;
    while (start <= s.size()) {
      end = line_end(start);
      std::string_view line = s.substr(start, end - start);
      if (!isPipeTableRow(line)) break;
      // Separators extend the run, so they are replaced with it, but they are not passed on as
      // rows.
      if (!isPipeSeparator(line)) rows.emplace_back(line);
      run_end = end;
      start = end + 1;
    }
    if (rows.empty()) {
      // Separators only: the lines go, with one of the line breaks around them.
      if (run_end < s.size()) {
        // In "a\n|---|\nb" the run is [2, 7) and the edit [2, 8), which leaves "a\nb".
        edits.push_back({run_begin, run_end + 1, {}});
      } else {
        // At the end of the text the break before the run goes instead: "a\n|---|" is cut from 1
        // and leaves "a".
        edits.push_back({run_begin > 0 ? run_begin - 1 : 0, run_end, {}});
      }
      continue;
    }
    std::string table = pipeRowsToTable(rows, width, tableByteBudget(run_end - run_begin));
    // Without a table there is no edit, and the lines stay as text. The run's last line break is
    // outside the edit.
    if (!table.empty()) edits.push_back({run_begin, run_end, std::move(table)});
  }
  return edits;
}

}  // namespace

bool isPipeTableRow(std::string_view line) { return base::TrimView(line).starts_with('|'); }

// A blank line passes too, so PipeEdits asks isPipeTableRow first.
bool isPipeSeparator(std::string_view line) {
  for (char c : base::TrimView(line)) {
    if (c != '|' && c != '-' && c != ':' && c != ' ') return false;
  }
  return true;
}

std::vector<std::string> splitPipeRow(std::string_view line) {
  std::string_view t = base::TrimView(line);
  while (t.starts_with('|')) t.remove_prefix(1);
  while (t.ends_with('|')) t.remove_suffix(1);
  std::vector<std::string> cells = base::Split(t, "|");
  for (auto& c : cells) c = base::Trim(c);
  return cells;
}

std::string pipeRowsToTable(const std::vector<std::string>& rows, DisplayWidth width, size_t max_bytes) {
  std::vector<std::vector<std::string>> cells;
  cells.reserve(rows.size());
  for (const auto& row : rows) {
    auto& line = cells.emplace_back(splitPipeRow(row));
    for (auto& c : line) c = sanitizeTableCell(c);
  }
  // This takes the first row as the header, so separators have to be gone by now.
  filterPickupCodeTableColumns(cells);
  if (cells.empty()) return "";
  return renderCellRows(std::move(cells), width, max_bytes);
}

DisplayPieces replaceMarkdownPipeTables(DisplayPieces pieces, DisplayWidth width) {
  // Pieces that are already tables are not handed to the callback, so drawn tables are not parsed
  // again.
  return editTextPieces(std::move(pieces), [width](std::string_view text) { return PipeEdits(text, width); });
}

}  // namespace zumira::render
