// Markdown in the plain text of a reply, drawn with terminal styles: headings, bold, italic, inline
// code, bullet and numbered lists, block quotes and fenced code blocks lose their markers and take
// a style; links [text](url) to http, https or weixin become terminal hyperlinks showing the text.
// Markers inside words (snake_case, 2*3*4) and markers without a partner stay as they are. Lines
// already drawn (any line with an escape sequence, QR drawings and the payment block) pass unchanged.
#pragma once

#include <string>
#include <string_view>

namespace zumira::render {

std::string renderMarkdown(std::string_view text);

}  // namespace zumira::render
