// A one-row reply and its table at width 80, where both columns take their minimum width (8 and
// 12 cells); shared by the rendering tests.
#pragma once

#include <string>
#include <string_view>

#include "testing/support.h"

namespace zumira::render {

inline constexpr std::string_view kLatteRows = R"([{"id":1,"name":"拿铁"}])";
inline const std::string kLatteTable =
    testing::Lines({"╭──────────┬──────────────╮", "│ id       │ name         │", "├──────────┼──────────────┤",
                    "│ 1        │ 拿铁         │", "╰──────────┴──────────────╯"});

}  // namespace zumira::render
