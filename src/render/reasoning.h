// A reply's reasoning as it is shown before the reply, the same in the chat and the one-shot run.
#pragma once

#include <string>
#include <string_view>

#include "term/layout.h"

namespace zumira::render {

// The heading the reasoning stands under.
inline constexpr std::string_view kReasoningHeading = "推理 ·";

// The heading, the reasoning (controls removed, trimmed) and an empty line; "" when the reasoning
// is blank. On a screen heading and text are drawn with `style`; without one they stay plain text.
std::string reasoningBlock(std::string_view reasoning, const term::Box* style = nullptr);

}  // namespace zumira::render
