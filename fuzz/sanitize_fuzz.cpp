// Control-sequence removal on arbitrary text: never crashes, keeps valid UTF-8 valid, leaves no
// control character but line feed and tab, no C1 control, and is idempotent.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/sanitize.h"
#include "base/strings.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zumira;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string out = base::StripControls(text);
  fuzz::Check(out.size() <= text.size(), "output is no longer than the input");
  for (size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<unsigned char>(out[i]);
    fuzz::Check(!((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F), "no C0 control but LF and tab");
    if (c == 0xC2 && i + 1 < out.size()) {
      auto n = static_cast<unsigned char>(out[i + 1]);
      fuzz::Check(n < 0x80 || n > 0x9F, "no C1 control");
    }
  }
  if (base::ValidUTF8(text)) fuzz::Check(base::ValidUTF8(out), "valid UTF-8 stays valid");
  fuzz::Check(base::StripControls(out) == out, "idempotent");
  return 0;
}
