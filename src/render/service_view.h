// The order service's answers drawn for people on a terminal: a list as a table, an object as a
// record ("标签：值" lines, its lists as tables under it), with the labels and units of
// service_labels, fitted to a width. Pickup codes that are only placeholders are left out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zumira::render {

// The failure an answer reports (`success` false or a non-zero `code`): its message, or a general
// one when it has none; nothing for any other answer.
std::optional<std::string> serviceAnswerFailure(std::string_view answer);

// The answer's data drawn at `width` columns, or its message when it holds none; nothing when the
// answer is not JSON.
std::optional<std::string> formatServiceAnswer(std::string_view answer, int width);

}  // namespace zumira::render
