/*
 * Turns raw reasoning text into a heading and body, styled or plain.
 */
#include "render/reasoning.h"

#include "base/sanitize.h"
#include "base/strings.h"

namespace zumira::render {

std::string reasoningBlock(std::string_view reasoning, const term::Box* style) {
  // Controls go first, so that blanks next to them are trimmed too.
  std::string text = base::Trim(base::StripControls(reasoning));
  if (text.empty()) return "";
  auto draw = [style](std::string_view s) { return style ? style->Render(s) : std::string(s); };
  return draw(kReasoningHeading) + "\n" + draw(text) + "\n\n";
}

}  // namespace zumira::render
