// Markdown pipe tables become terminal tables.
#include "base/strings.h"
#include "tui/render_internal.h"

namespace zumira::tui {
namespace {

// Text views the source string, which must outlive the line. For a drawn table it is empty: the
// drawing waits in a separate vector, in the same order as the marked lines.
struct Line {
  std::string_view text;
  bool table = false;  // text is a drawn table
};

// Lines joined with line breaks; a drawn table becomes a piece of its own.
void EmitLines(const std::vector<Line>& items, std::vector<std::string>& tables, DisplayPieces& out) {
  size_t t = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].table) {
      // The break goes to the text before the table, and the break after it opens the next text
      // piece: "a", a table and "b" become "a\n", the table and "\nb".
      if (i > 0 && !items[i - 1].table) appendDisplayText(out, "\n");
      out.push_back({std::move(tables[t++]), true});
      continue;
    }
    if (i > 0) appendDisplayText(out, "\n");
    appendDisplayText(out, items[i].text);
  }
}

void ReplaceRuns(std::string_view s, int width, DisplayPieces& out) {
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    size_t nl = s.find('\n', start);
    // A text ending in a line break yields a last empty line, so EmitLines restores that break.
    lines.push_back(s.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  std::vector<Line> items;
  std::vector<std::string> tables;
  for (size_t i = 0; i < lines.size();) {
    if (!isPipeTableRow(lines[i])) {
      items.push_back({lines[i]});
      ++i;
      continue;
    }
    size_t end = i;
    std::vector<std::string> rows;
    size_t bytes = 0;
    for (; end < lines.size() && isPipeTableRow(lines[end]); ++end) {
      bytes += lines[end].size() + 1;
      if (!isPipeSeparator(lines[end])) rows.emplace_back(lines[end]);
    }
    if (!rows.empty()) {
      std::string table = pipeRowsToTable(rows, width, tableByteBudget(bytes));
      // Without a drawing the run returns unchanged, its separator lines included.
      if (table.empty()) {
        for (size_t k = i; k < end; ++k) items.push_back({lines[k]});
      } else {
        tables.push_back(std::move(table));
        items.push_back({{}, true});
      }
    }  // a run of separators only is dropped
    // Line i is itself a pipe row, so end is past i and the loop advances.
    i = end;
  }
  EmitLines(items, tables, out);
}

}  // namespace

bool isPipeTableRow(std::string_view line) { return base::TrimView(line).starts_with('|'); }

// No dash is required: a row of empty cells such as "| | |" also counts, and ReplaceRuns leaves it
// out of the rows.
bool isPipeSeparator(std::string_view line) {
  for (char c : base::TrimView(line)) {
    if (c != '|' && c != '-' && c != ':' && c != ' ') return false;
  }
  return true;
}

std::vector<std::string> splitPipeRow(std::string_view line) {
  // Outer spaces go first, since they would hide the outer pipes: " | a | b | " gives the cells
  // "a" and "b".
  std::string_view t = base::TrimView(line);
  while (t.starts_with('|')) t.remove_prefix(1);
  while (t.ends_with('|')) t.remove_suffix(1);
  std::vector<std::string> cells = base::Split(t, "|");
  for (auto& c : cells) c = base::Trim(c);
  return cells;
}

std::string pipeRowsToTable(const std::vector<std::string>& rows, int width, size_t max_bytes) {
  std::vector<std::vector<std::string>> cells;
  cells.reserve(rows.size());
  for (const auto& row : rows) {
    auto& line = cells.emplace_back(splitPipeRow(row));
    for (auto& c : line) c = sanitizeTableCell(c);
  }
  // The filter sees cells already sanitized. If it leaves no rows, the empty result makes
  // ReplaceRuns keep the source lines.
  filterPickupCodeTableColumns(cells);
  if (cells.empty()) return "";
  return renderCellRows(cells, width, max_bytes);
}

DisplayPieces replaceMarkdownPipeTables(DisplayPieces pieces, int width) {
  DisplayPieces out;
  for (auto& p : pieces) {
    if (p.table) {
      out.push_back(std::move(p));
    } else {
      ReplaceRuns(p.text, width, out);
    }
  }
  return out;
}

}  // namespace zumira::tui
