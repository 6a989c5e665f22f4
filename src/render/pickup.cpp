// Pickup codes that are only placeholders ("生成中", "-", …) are not shown: not in text lines, not in
// JSON rows, not in pipe-table columns.
#include <array>
#include <cstring>

#include <re2/re2.h>
#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "render/internal.h"

namespace zumira::render {
namespace {

constexpr std::string_view kPickupLabel = "取餐码";

// Entries are compared whole with a trimmed, ASCII-lowercased key, so a new one has to be written
// in lower case or it will not match.
constexpr std::array<std::string_view, 10> kPickupKeys = {"takemealcode", "takemealnum", "mealcode", "pickupcode",
                                                          "pickupnum",    "pickcode",    "takecode", "takemeal",
                                                          "取餐码",       "取餐号"};

constexpr std::array<std::string_view, 11> kPlaceholders = {"",     "-",    "na",      "n/a",    "无",        "none",
                                                            "null", "暂无", "pending", "生成中", "generating"};

const RE2& LinePattern() {
  // Only blanks and list, bold or pipe marks may stand before the label. Group 1 takes the rest of
  // the line after either colon: "- 取餐码：生成中" gives "生成中".
  static const RE2 re(R"(^[\s\-\*\|]*\*{0,2}取餐码\*{0,2}\s*[:：]\s*(.*)$)");
  return re;
}

const RE2& InlinePattern() {
  static const RE2 re(R"(\*{0,2}取餐码\*{0,2}\s*[:：]\s*(?:生成中|)\s*)");
  return re;
}

bool OneOf(std::string_view s, const auto& set) {
  for (std::string_view v : set) {
    if (s == v) return true;
  }
  return false;
}

// Drops trailing " ", "，", ",", ";" and "；" left behind by a removed label.
void TrimSeparatorsRight(std::string& s) {
  while (!s.empty()) {
    std::string_view v = s;
    if (v.ends_with(' ') || v.ends_with(',') || v.ends_with(';')) {
      s.pop_back();
    } else if (v.ends_with("，") || v.ends_with("；")) {
      // Both full-width marks take three bytes in UTF-8, so the size of one serves for either.
      s.resize(s.size() - std::string_view("，").size());
    } else {
      return;
    }
  }
}

std::string WithoutBold(std::string_view s) { return base::Trim(base::ReplaceAll(s, "**", "")); }

// The label, also when bold markers split it ("取**餐码"): the line tests see it without them.
bool MayHoldPickupLabel(std::string_view line) {
  if (line.find(kPickupLabel) != std::string_view::npos) return true;
  // The copy without bold marks is made only for lines that hold "**".
  return line.find("**") != std::string_view::npos && WithoutBold(line).find(kPickupLabel) != std::string::npos;
}

}  // namespace

bool isPickupCodeKey(std::string_view key) {
  std::string k = base::ToLowerASCII(base::TrimView(key));
  return !k.empty() && OneOf(k, kPickupKeys);
}

// The whole value has to match: " N/A " becomes "n/a" and is hidden, while "pending 12" stays.
bool shouldHidePickupCodeValue(std::string_view value) {
  return OneOf(base::ToLowerASCII(base::TrimView(value)), kPlaceholders);
}

bool shouldStripPickupCodeLine(std::string_view line) {
  std::string t = WithoutBold(base::TrimView(line));
  std::string value;
  // A labelled line is decided by its value alone and never reaches the cell test below.
  if (RE2::PartialMatch(t, LinePattern(), &value)) return shouldHidePickupCodeValue(value);
  if (!t.starts_with('|') || t.find(kPickupLabel) == std::string::npos) return false;
  std::vector<std::string> cells = splitPipeRow(line);
  std::string key = WithoutBold(cells.front());
  // The label has to be in the first cell. A header such as "| 订单 | 取餐码 |" passes here and is left
  // to filterPickupCodeTableColumns.
  if (!isPickupCodeKey(key) && key.find(kPickupLabel) == std::string::npos) return false;
  for (size_t i = 1; i < cells.size(); ++i) {
    // One placeholder among the value cells is enough: "| 取餐码 | 生成中 |" goes as a whole.
    if (shouldHidePickupCodeValue(cells[i])) return true;
  }
  return false;
}

std::string stripPickupCodeFromText(std::string text) {
  if (base::IsBlank(text)) return text;
  // Kept lines move towards the front of the same buffer: what is written never passes what has
  // been read.
  size_t w = 0, start = 0;
  bool first = true;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string_view line = std::string_view(text).substr(start, nl - start);
    // Advancing before the `continue`s below keeps a dropped line from being read forever. At the
    // last line `start` becomes size + 1, which ends the loop.
    start = nl + 1;
    // Declared outside the `if` because `line` may view it until the copy below.
    std::string changed;
    if (MayHoldPickupLabel(line)) {
      if (shouldStripPickupCodeLine(line)) continue;
      changed = std::string(line);
      // Only a line that lost a label loses the separators it leaves at its end.
      if (RE2::GlobalReplace(&changed, InlinePattern(), "") > 0) TrimSeparatorsRight(changed);
      line = changed;
    }
    // Blank lines go whether or not the text has a label: "a\n\nb" becomes "a\nb".
    if (base::IsBlank(line)) continue;
    if (!first) text[w++] = '\n';
    // Source and target may overlap in the one buffer, which memcpy does not allow. The buffer is
    // resized only after the loop, so the views into it stay valid.
    std::memmove(text.data() + w, line.data(), line.size());
    w += line.size();
    first = false;
  }
  text.resize(w);
  return text;
}

void sanitizeObjectRowsForDisplay(ObjectRows& rows) {
  for (auto& row : rows) {
    if (!row.is_object()) {
      // A row such as null becomes an empty object rather than being dropped, which keeps the
      // number and order of rows.
      row = base::Json::object();
      continue;
    }
    for (auto it = row.begin(); it != row.end();) {
      if (isPickupCodeKey(it.key()) && shouldHidePickupCodeValue(cellString(&it.value()))) {
        // erase returns the following member, so only the other branch advances; doing both would
        // skip one.
        it = row.erase(it);
      } else {
        ++it;
      }
    }
  }
}

void filterPickupCodeTableColumns(std::vector<std::vector<std::string>>& rows) {
  // A header alone has no values to judge its columns by.
  if (rows.size() < 2) return;
  const auto& header = rows.front();
  std::vector<bool> pickup(header.size(), false), removed(header.size(), false);
  bool any_removed = false;
  for (size_t c = 0; c < header.size(); ++c) {
    std::string h = WithoutBold(header[c]);
    pickup[c] = isPickupCodeKey(h) || h.find(kPickupLabel) != std::string::npos;
    if (!pickup[c]) continue;
    bool all_placeholders = true;
    for (size_t r = 1; r < rows.size() && all_placeholders; ++r) {
      // A row too short to reach this column does not count against removing it.
      if (c < rows[r].size() && !shouldHidePickupCodeValue(rows[r][c])) all_placeholders = false;
    }
    removed[c] = all_placeholders;
    any_removed = any_removed || all_placeholders;
  }
  if (any_removed) {
    std::vector<std::vector<std::string>> kept;
    kept.reserve(rows.size());
    for (auto& row : rows) {
      std::vector<std::string> cells;
      for (size_t c = 0; c < row.size(); ++c) {
        // Cells beyond the header's width have no entry in `removed` and are kept.
        if (c >= removed.size() || !removed[c]) cells.push_back(std::move(row[c]));
      }
      if (!cells.empty()) kept.push_back(std::move(cells));
    }
    rows = std::move(kept);
    // The assignment destroyed the row that `header` refers to, so the loop below must not run.
    return;
  }
  // No column went, so real codes stand beside the placeholders and only the latter are blanked:
  // "A12", "生成中" becomes "A12", "".
  for (size_t c = 0; c < header.size(); ++c) {
    if (!pickup[c]) continue;
    for (size_t r = 1; r < rows.size(); ++r) {
      if (c < rows[r].size() && shouldHidePickupCodeValue(rows[r][c])) rows[r][c].clear();
    }
  }
}

}  // namespace zumira::render
