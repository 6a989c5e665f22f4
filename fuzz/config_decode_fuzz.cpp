// Decodes arbitrary bytes as config.json; whatever decodes must encode, decode again and encode to
// the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "config/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zumira::config::DecodeConfig;
  using zumira::config::EncodeConfig;
  auto cfg = DecodeConfig(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!cfg) return 0;
  std::string encoded = EncodeConfig(*cfg);
  auto again = DecodeConfig(encoded);
  if (!again) {
    std::fprintf(stderr, "re-decoding failed: %s\n%s\n", again.error().message().c_str(), encoded.c_str());
    std::abort();
  }
  if (EncodeConfig(*again) != encoded) {
    std::fprintf(stderr, "encoding is not stable:\n%s\n", encoded.c_str());
    std::abort();
  }
  return 0;
}
