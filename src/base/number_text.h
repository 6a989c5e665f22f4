// Numbers as text, by the rules and error wording of Go's strconv (which command lines here
// follow): signed 64-bit integers and 64-bit floats.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"

namespace zumira::base {

// A signed 64-bit integer: optional sign, then decimal, 0x/0X hex, 0o/0O or leading-0 octal,
// 0b/0B binary; "_" may separate digits when a base prefix is given.
// Failure: strconv.ParseInt: parsing "x": invalid syntax | value out of range
Result<int64_t> ParseIntText(std::string_view s);

// A 64-bit float: ordinary decimal text (1, -2.5, .5, 3., 1e-3), hex with a p exponent
// (0x1.8p1), and the words inf, infinity, nan in any case (signs allowed on inf only). NaN and the
// infinities are accepted values: checking them is the caller's business.
// Failure: strconv.ParseFloat: parsing "x": invalid syntax | value out of range
Result<double> ParseFloatText(std::string_view s);

}  // namespace zumira::base
