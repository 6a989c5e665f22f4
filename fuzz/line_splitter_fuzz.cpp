// The line splitter gives the same lines and tail whatever the chunking: the first bytes of the
// input choose the cut points, the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "net/line_splitter.h"

namespace {

using zumira::fuzz::Check;

struct Split {
  std::vector<std::string> lines;
  std::string tail;
  bool operator==(const Split&) const = default;
};

Split Run(std::string_view text, const std::vector<size_t>& cuts, bool strip_cr) {
  zumira::net::LineSplitter s({.strip_cr = strip_cr});
  Split out;
  auto on_line = [&](std::string_view line) { out.lines.emplace_back(line); };
  zumira::fuzz::FeedPieces(text, cuts, [&](std::string_view piece) { s.Feed(piece, on_line); });
  out.tail = s.Finish();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  bool strip_cr = data[0] & 0x80;
  auto in = zumira::fuzz::TakeCuts(data + 1, size - 1, data[0] % 8);
  if (!in) return 0;
  Split whole = Run(in->text, {}, strip_cr);
  Check(Run(in->text, in->cuts, strip_cr) == whole, "lines depend on the chunking");

  // Joining the lines back gives the text (with strip_cr, up to the removed "\r"s).
  if (!strip_cr) {
    std::string joined;
    for (const auto& l : whole.lines) joined += l + "\n";
    joined += whole.tail;
    Check(joined == in->text, "lines and tail do not join back to the text");
  }
  return 0;
}
