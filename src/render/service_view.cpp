/*
 * Turns the order service's JSON answers into terminal text. formatServiceAnswer parses the
 * answer, PartsOf picks the data out of the envelope, and the shape of the data decides between
 * TableOf, RecordOf and plain text. Both drawings take their columns from ColumnsOf and their
 * values from ValueText, so a field has the same label, order and unit in either. The helpers hold
 * pointers into the parsed answer, which must therefore stay alive until the text is built.
 */
#include "render/service_view.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "base/sanitize.h"
#include "render/internal.h"
#include "render/service_labels.h"
#include "term/wrap.h"

namespace zumira::render {
namespace {

constexpr std::string_view kGeneralFailure = "订单服务返回失败";
constexpr std::string_view kNothingFound = "（无结果）";
constexpr int kMinValueWidth = 12;

// key is the raw name used to look the field up in an object; label is the text printed for it.
struct Column {
  std::string key;
  std::string label;
  FieldUnit unit = FieldUnit::kPlain;
  // Greater than any position in the label table, so fields without a label sort behind the
  // labelled ones.
  size_t rank = SIZE_MAX;
};

Column ColumnOf(const std::string& key) {
  if (auto known = serviceFieldLabel(key)) {
    return {key, std::string(known->label.label), known->label.unit, known->rank};
  }
  return {key, base::StripControls(key)};
}

// The fields of the objects, labelled ones in the labels' order, then the others by name.
std::vector<Column> ColumnsOf(const std::vector<const base::Json*>& objects) {
  std::set<std::string> keys;
  for (const base::Json* o : objects) {
    for (auto it = o->begin(); it != o->end(); ++it) keys.insert(it.key());
  }
  std::vector<Column> cols;
  for (const auto& key : keys) cols.push_back(ColumnOf(key));
  // The set gave the names in byte order without duplicates; a stable sort keeps that order among
  // the unlabelled fields, which all share one rank.
  std::stable_sort(cols.begin(), cols.end(), [](const Column& a, const Column& b) { return a.rank < b.rank; });
  return cols;
}

std::string Printf(const char* format, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

std::string ValueText(const std::string& key, const base::Json& v, FieldUnit unit) {
  std::string text = base::StripControls(cellString(&v));
  // An empty text leaves a blank cell in a table and drops the whole line in a record.
  if (isPickupCodeKey(key) && shouldHidePickupCodeValue(text)) return "";
  if (unit == FieldUnit::kYuan && v.is_number()) return Printf("¥%.2f", v.get<double>());
  // A price sent as text keeps its digits: "28" becomes "¥28", while the number 28 becomes
  // "¥28.00".
  if (unit == FieldUnit::kYuan && v.is_string() && !text.empty()) return "¥" + text;
  if (unit == FieldUnit::kMeters && v.is_number()) {
    double m = v.get<double>();
    return m < 1000 ? Printf("%.0f m", m) : Printf("%.1f km", m / 1000);
  }
  return text;
}

bool IsObjectList(const base::Json& v) {
  return v.is_array() && !v.empty() &&
         std::all_of(v.begin(), v.end(), [](const base::Json& e) { return e.is_object(); });
}

std::string TableOf(const base::Json& list, int width) {
  std::vector<const base::Json*> objects;
  for (const auto& e : list) objects.push_back(&e);
  std::vector<Column> cols = ColumnsOf(objects);
  std::vector<std::vector<std::string>> cells;
  // The reference holds only until the next emplace_back, so the header is filled before any row
  // is added.
  auto& header = cells.emplace_back();
  for (const auto& c : cols) header.push_back(c.label);
  for (const base::Json* o : objects) {
    auto& row = cells.emplace_back();
    for (const auto& c : cols) {
      auto it = o->find(c.key);
      row.push_back(it == o->end() ? std::string() : ValueText(c.key, *it, c.unit));
    }
  }
  return renderCellRows(std::move(cells), DisplayWidth{width, TableFit::kFitWidth}, SIZE_MAX);
}

// Its fields as "标签：值" lines, values wrapped under their first line (under the label when the
// labels leave too little room); then each list of objects under its label as a table.
std::string RecordOf(const base::Json& object, int width) {
  term::WidthOptions opts = tableWidths();
  std::vector<std::pair<std::string, std::string>> fields;  // label, value
  std::string lists;
  int label_width = 0;
  for (const auto& c : ColumnsOf({&object})) {
    const base::Json& v = object[c.key];
    if (IsObjectList(v)) {
      // The leading line break parts the table from what stands above it; the return below strips
      // it when no field line comes first.
      lists += "\n" + c.label + "：\n" + TableOf(v, width);
      continue;
    }
    if (v.is_array() && v.empty()) continue;
    std::string text = ValueText(c.key, v, c.unit);
    if (text.empty()) continue;
    // The 2 is the width of the full-width colon. Only fields that get a line count here, so
    // skipped ones don't widen the label column.
    label_width = std::max(label_width, term::StringWidth(c.label, opts) + 2);
    fields.emplace_back(c.label, std::move(text));
  }
  // With label_width 10, a width of 20 leaves 10, less than 12, so values go under their labels; a
  // width of 30 leaves 20 and they stay beside them. A width of 0 or less never stacks.
  bool stacked = width > 0 && width - label_width < kMinValueWidth;
  int indent = stacked ? 0 : label_width;
  std::string out;
  for (const auto& [label, text] : fields) {
    if (!out.empty()) out += '\n';
    out += label + "：";
    out += stacked ? std::string("\n") : term::Spaces(label_width - term::StringWidth(label, opts) - 2);
    std::string wrapped = term::Wrap(text, width > 0 ? width - indent : 0, opts);
    bool first = true;
    for (std::string_view line : term::SplitLines(wrapped)) {
      if (!first) out += "\n" + term::Spaces(indent);
      out += line;
      first = false;
    }
  }
  if (out.empty()) return lists.empty() ? std::string(kNothingFound) : lists.substr(1);
  return out + lists;
}

// The envelope's data and message, or the whole answer as data when it is no envelope.
struct Parts {
  const base::Json* data = nullptr;
  std::string message;
};

Parts PartsOf(const base::Json& answer) {
  // An object with data but none of code, success or msg is drawn whole, its data being one field
  // among others.
  bool envelope = answer.is_object() && answer.contains("data") &&
                  (answer.contains("code") || answer.contains("success") || answer.contains("msg"));
  if (!envelope) return {&answer, ""};
  return {&answer["data"], base::StripControls(jsonStringField(answer, "msg"))};
}

}  // namespace

std::optional<std::string> serviceAnswerFailure(std::string_view answer) {
  auto j = parseJsonBounded(answer);
  if (!j || !j->is_object()) return std::nullopt;
  std::optional<bool> success = jsonBoolField(*j, "success");
  // A missing success counts as true and leaves the decision to code; success false is a failure
  // even with code 0.
  if (success.value_or(true) && jsonIntField(*j, "code") == 0) return std::nullopt;
  std::string message = base::StripControls(jsonStringField(*j, "msg"));
  return message.empty() ? std::string(kGeneralFailure) : message;
}

std::optional<std::string> formatServiceAnswer(std::string_view answer, int width) {
  auto j = parseJsonBounded(answer);
  if (!j) return std::nullopt;
  Parts parts = PartsOf(*j);
  const base::Json& data = *parts.data;
  std::string shown;
  if (IsObjectList(data)) {
    shown = TableOf(data, width);
  } else if (data.is_object() && !data.empty()) {
    shown = RecordOf(data, width);
  } else if (!data.is_null() && !(data.is_array() && data.empty())) {
    // Scalars and arrays holding anything but objects come here, the arrays as JSON text. Null, []
    // and {} leave shown empty, so the message takes their place.
    shown = base::StripControls(cellString(&data));
  }
  if (!shown.empty()) return shown;
  return parts.message.empty() ? std::string(kNothingFound) : parts.message;
}

}  // namespace zumira::render
