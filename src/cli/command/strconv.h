// Text <-> value conversions for option values, with the rules and error wording of Go's strconv
// (the convention command lines here follow): what a command line may say for a bool,
// an integer or a floating-point number, and how a default value is shown in the usage text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zumira::cli::command {

// 1, t, T, TRUE, true, True and 0, f, F, FALSE, false, False.
// Failure: strconv.ParseBool: parsing "x": invalid syntax
base::Result<bool> ParseBoolText(std::string_view s);

// A signed 64-bit integer: optional sign, then decimal, 0x/0X hex, 0o/0O or leading-0 octal,
// 0b/0B binary; "_" may separate digits when a base prefix is given.
// Failure: strconv.ParseInt: parsing "x": invalid syntax | value out of range
base::Result<int64_t> ParseIntText(std::string_view s);

// A 64-bit float: ordinary decimal text (1, -2.5, .5, 3., 1e-3), hex with a p exponent
// (0x1.8p1), and the words inf, infinity, nan in any case (signs allowed on inf only). NaN and the
// infinities are accepted values: checking them is the command's business.
// Failure: strconv.ParseFloat: parsing "x": invalid syntax | value out of range
base::Result<double> ParseFloatText(std::string_view s);

// Shortest text that reads back as v, Go's %g style: 1, 0.5, 1e+06, 1.5e-05, NaN, +Inf, -Inf.
std::string FormatFloatText(double v);

// One comma-separated record (double quotes may enclose a field, "" is a quote inside one);
// "" gives no fields. Failure: parse error on line 1, column N: ...
base::Result<std::vector<std::string>> ReadCSVRecord(std::string_view s);
// The inverse: fields joined by commas, quoted when they hold a comma, quote or line break or
// start with a blank.
std::string WriteCSVRecord(const std::vector<std::string>& fields);

}  // namespace zumira::cli::command
