// The line splitter gives the same lines and tail whatever the chunking: the first bytes of the
// input choose the cut points, the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/line_splitter.h"

namespace {

struct Split {
  std::vector<std::string> lines;
  std::string tail;
  bool operator==(const Split&) const = default;
};

Split Run(std::string_view text, const std::vector<size_t>& cuts, bool strip_cr) {
  zumira::net::LineSplitter s({.strip_cr = strip_cr});
  Split out;
  auto on_line = [&](std::string_view line) { out.lines.emplace_back(line); };
  size_t from = 0;
  for (size_t cut : cuts) {
    s.Feed(text.substr(from, cut - from), on_line);
    from = cut;
  }
  s.Feed(text.substr(from), on_line);
  out.tail = s.Finish();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t ncuts = data[0] % 8;
  bool strip_cr = data[0] & 0x80;
  if (size < 1 + ncuts) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1 + ncuts), size - 1 - ncuts);
  std::vector<size_t> cuts;
  size_t last = 0;
  for (size_t i = 0; i < ncuts; ++i) {
    size_t room = text.size() - last;
    size_t cut = last + (room == 0 ? 0 : data[1 + i] % (room + 1));
    cuts.push_back(cut);
    last = cut;
  }
  Split whole = Run(text, {}, strip_cr);
  if (!(Run(text, cuts, strip_cr) == whole)) __builtin_trap();

  // Joining the lines back gives the text (with strip_cr, up to the removed "\r"s).
  if (!strip_cr) {
    std::string joined;
    for (const auto& l : whole.lines) joined += l + "\n";
    joined += whole.tail;
    if (joined != text) __builtin_trap();
  }
  return 0;
}
