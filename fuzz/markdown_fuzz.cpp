// Markdown of a reply on arbitrary text: never crashes or hangs, keeps valid UTF-8 valid, adds no
// lines, and its escape sequences taken out leave no control byte that the text had not.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/strings.h"
#include "fuzz_support.h"
#include "render/markdown.h"
#include "term/width.h"

namespace {

bool hasControlByte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return (b < 0x20 && c != '\n' && c != '\t') || b == 0x7f;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zumira;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string shown = render::renderMarkdown(text);

  fuzz::Check(!base::ValidUTF8(text) || base::ValidUTF8(shown), "valid UTF-8 stays valid");
  fuzz::Check(std::count(shown.begin(), shown.end(), '\n') <= std::count(text.begin(), text.end(), '\n'),
              "no line is added");
  if (!hasControlByte(text)) {
    fuzz::Check(!hasControlByte(term::StripEscapes(shown)), "only whole escape sequences are added");
  }
  return 0;
}
