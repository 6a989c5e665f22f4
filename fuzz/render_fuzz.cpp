// Reply rendering on arbitrary text: never crashes or hangs, keeps valid UTF-8 valid, and the
// one-pass array scanner agrees with walking to the closing bracket and parsing the span.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../tests/render/render_reference.h"
#include "base/sanitize.h"
#include "base/strings.h"
#include "render/internal.h"
#include "render/render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zumira;
  if (size == 0) return 0;
  // The first byte picks the width: none, or 21 to 275 columns.
  int width = data[0] % 4 == 0 ? 0 : 20 + data[0];
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::string shown = render::formatDisplayContent(text, width);
  if (base::IsBlank(text) && shown != base::StripControls(text)) std::abort();
  if (base::ValidUTF8(text) && !base::ValidUTF8(shown)) std::abort();

  // The reference is quadratic; keep it to inputs of moderate size.
  if (text.size() <= 1024) {
    render::JsonArrayScanner scanner(text);
    for (size_t i = text.size(); i-- > 0;) {
      if (text[i] == '[' && scanner.ObjectArrayEnd(i) != render::reference::ObjectArrayEnd(text, i)) std::abort();
    }
  }
  return 0;
}
