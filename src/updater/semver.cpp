/*
 * Reads version texts as three numbers and orders them. isVersionText and isOlder both build on
 * parseSemver, which in turn uses parseNumber for each part. Comparison is numeric, part by part,
 * so 1.9.0 is older than 1.10.0.
 */
#include "updater/semver.h"

#include <limits>

#include "base/strings.h"

namespace zumira::updater {
namespace {

std::optional<uint64_t> parseNumber(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so v cannot wrap: 18446744073709551615 is accepted and
    // 18446744073709551616 is refused.
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace

std::optional<Semver> parseSemver(std::string_view text) {
  std::string_view s = base::TrimView(text);
  if (s.starts_with('v')) s.remove_prefix(1);
  // Cutting at the hyphen and then at the plus works in either order of the two: "1.2.3+b-1"
  // becomes "1.2.3+b", then "1.2.3".
  s = s.substr(0, s.find('-'));
  s = s.substr(0, s.find('+'));
  std::vector<std::string> parts = base::Split(s, ".");
  if (parts.size() > 3) return std::nullopt;
  while (parts.size() < 3) parts.push_back("0");
  Semver out{};
  for (size_t i = 0; i < 3; ++i) {
    auto n = parseNumber(parts[i]);
    if (!n) return std::nullopt;
    out[i] = *n;
  }
  return out;
}

bool isVersionText(std::string_view text) {
  constexpr size_t kMaxVersionText = 64;
  if (text.empty() || text.size() > kMaxVersionText || !parseSemver(text)) return false;
  // Needed because parseSemver ignores what follows a hyphen or plus and would let control
  // characters there pass.
  for (char c : text) {
    bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '+';
    if (!ok) return false;
  }
  return true;
}

bool isOlder(std::string_view a, std::string_view b) {
  auto va = parseSemver(a), vb = parseSemver(b);
  // Pre-release parts do not count, so 1.2.3-rc1 is not older than 1.2.3.
  if (va && vb) return *va < *vb;
  std::string_view ta = base::TrimView(a), tb = base::TrimView(b);
  if (ta == tb) return false;
  return !tb.empty();
}

std::string formatVer(std::string_view text) {
  std::string_view s = base::TrimView(text);
  if (s.empty()) return "dev";
  if (s.starts_with('v') || s.starts_with('V')) return std::string(s);
  return "v" + std::string(s);
}

}  // namespace zumira::updater
