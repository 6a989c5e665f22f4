// Arbitrary tool results and answers through the payment-link code: extraction from JSON at any
// depth, removal of links and earlier QR blocks, and the final block.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/sanitize.h"
#include "base/strings.h"
#include "fuzz_support.h"
#include "model/payqr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zumira;
  using fuzz::Check;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto urls = model::extractPayOrderURLsFromJSON(text);
  Check(urls.size() <= 1, "more than one link from one result");
  for (const auto& u : urls) Check(!u.empty() && base::Trim(u) == u, "link not trimmed");

  // A link of the input's own first line, so that stripping finds it in the text.
  std::string_view first = text.substr(0, std::min<size_t>(text.find('\n'), 200));
  std::vector<std::string> given = urls;
  given.emplace_back(first);
  std::string stripped = model::stripPayURLsFromReply(text, given);
  Check(base::Trim(stripped) == stripped, "stripped text not trimmed");
  Check(stripped.find("\n\n\n") == std::string::npos, "three line feeds left");

  std::string no_blocks = model::stripExistingPayQRBlocks(text);
  Check(no_blocks.find(model::kPayQRMarker) == std::string::npos, "a block marker survived");

  Check(model::appendPayQRBlocks(text, {}) == text, "answer changed without links");
  if (!base::IsBlank(first)) {
    std::string out = model::appendPayQRBlocks(text, {std::string(first)});
    Check(out.ends_with("\n"), "block not closed by a line feed");
    Check(out.find(model::kPayQRMarker) != std::string::npos, "no block");
    Check(out.ends_with("\n" + std::string(first) + "\n"), "the link is not the block's last line");
    // Pasted back into an answer, the block and its link line go whole.
    Check(model::stripExistingPayQRBlocks(out).find(model::kPayQRMarker) == std::string::npos, "block survived");
  }
  if (model::isTrustedPayLink(first)) {
    for (unsigned char c : first) Check(c > 0x20 && c < 0x7F, "a trusted link with a blank, control or non-ASCII byte");
  }
  std::string refused = model::refusedPayLinkLine(text);
  Check(base::StripControls(refused) == refused && refused.find('\n') == std::string::npos, "refusal line not plain");
  for (const auto& line : base::Split(text, "\n")) (void)model::isASCIIQRLine(line);
  return 0;
}
