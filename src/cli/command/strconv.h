// Text <-> value conversions for option values, with the rules and error wording of Go's strconv
// (the convention command lines here follow): what a command line may say for a bool,
// an integer or a floating-point number, and how a default value is shown in the usage text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/number_text.h"
#include "base/result.h"

namespace zumira::cli::command {

// 1, t, T, TRUE, true, True and 0, f, F, FALSE, false, False.
// Failure: strconv.ParseBool: parsing "x": invalid syntax
base::Result<bool> ParseBoolText(std::string_view s);

// Integers and floats: base::ParseIntText and base::ParseFloatText.
using base::ParseFloatText;
using base::ParseIntText;

// Shortest text that reads back as v, Go's %g style: 1, 0.5, 1e+06, 1.5e-05, NaN, +Inf, -Inf.
std::string FormatFloatText(double v);

// One comma-separated record (double quotes may enclose a field, "" is a quote inside one);
// "" gives no fields. Failure: parse error on line 1, column N: ...
base::Result<std::vector<std::string>> ReadCSVRecord(std::string_view s);
// The inverse: fields joined by commas, quoted when they hold a comma, quote or line break or
// start with a blank.
std::string WriteCSVRecord(const std::vector<std::string>& fields);

}  // namespace zumira::cli::command
