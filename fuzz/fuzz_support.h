// Helpers of the fuzz targets: invariant checks, and the cut points of the targets that check that
// a reader's output does not depend on how its input is cut into chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace zumira::fuzz {

// Ends the run, naming the invariant, when it does not hold.
inline void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

struct CutText {
  std::string_view text;
  std::vector<size_t> cuts;  // ascending, none past the end of the text
};

// The first ncuts bytes of the data choose the cut points, each one among the positions from the
// previous cut to the end; the rest of the data is the text. Nothing when there are fewer bytes.
inline std::optional<CutText> TakeCuts(const uint8_t* data, size_t size, size_t ncuts) {
  if (size < ncuts) return std::nullopt;
  CutText in{std::string_view(reinterpret_cast<const char*>(data + ncuts), size - ncuts), {}};
  size_t last = 0;
  for (size_t i = 0; i < ncuts; ++i) {
    last += data[i] % (in.text.size() - last + 1);
    in.cuts.push_back(last);
  }
  return in;
}

// Calls feed with the pieces of the text between the cut points, in order, the last one included.
template <class Feed>
void FeedPieces(std::string_view text, const std::vector<size_t>& cuts, Feed&& feed) {
  size_t from = 0;
  for (size_t cut : cuts) {
    feed(text.substr(from, cut - from));
    from = cut;
  }
  feed(text.substr(from));
}

}  // namespace zumira::fuzz
