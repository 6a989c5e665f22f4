// What the order service's fields are called on screen: the Chinese label of each field, the unit
// its value is shown in, and the order of columns (a table's first column is the first of its
// fields in this list).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace zumira::render {

enum class FieldUnit {
  kPlain,
  kYuan,    // a price: "¥28.00"
  kMeters,  // a distance in metres: "350 m", "2.1 km"
};

struct FieldLabel {
  std::string_view field;
  std::string_view label;
  FieldUnit unit = FieldUnit::kPlain;
};

// The field's label and its place in the column order; nothing for a field without a label
// (shown under its own name, after the labelled ones).
struct LabelledField {
  FieldLabel label;
  size_t rank = 0;
};
std::optional<LabelledField> serviceFieldLabel(std::string_view field);

}  // namespace zumira::render
