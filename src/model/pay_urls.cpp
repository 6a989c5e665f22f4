/*
 * Finds payment links in tool results, decides which links count as payment links, and rewrites an
 * answer so that it ends with a single QR block. appendPayQRBlocks drives the rewriting: it strips
 * earlier blocks, then the link in markdown or bare form, and appends the marker, the drawing and
 * the link. The block's layout is shared knowledge between that function and
 * stripExistingPayQRBlocks, so a change to one needs the same change in the other. The functions
 * keep no state beyond their compiled patterns.
 */
#include <re2/re2.h>

#include <algorithm>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "base/sanitize.h"
#include "base/strings.h"
#include "env/vars.h"
#include "model/json_args.h"
#include "model/payqr.h"
#include "net/url.h"

namespace zumira::model {
namespace {

const RE2& MarkdownImage() {
  static const RE2 re(R"(!\[[^\]]*\]\([^)]+\))");
  return re;
}
const RE2& MarkdownLink() {
  static const RE2 re(R"(\[[^\]]*\]\([^)]+\))");
  return re;
}
// Stops at a blank, ")" or "]", so a bracket that closes around the link stays in the text.
const RE2& WeChatPayLink() {
  static const RE2 re(R"(weixin://wxpay/[^\s\)\]]+)");
  return re;
}
const RE2& ManyLineFeeds() {
  static const RE2 re(R"(\n{3,})");
  return re;
}

// Removes every match of re for which drop(match) holds.
template <class Drop>
std::string RemoveMatches(std::string_view text, const RE2& re, Drop drop) {
  // Copies the text between matches and resumes after each one: with "a![q](u)b" and a drop that
  // holds, "a" is copied, the match skipped, and "b" added by the final append. piece points into
  // text, which is what makes the offset at valid. After an empty match one character is copied
  // and passed, or the loop would not advance.
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  re2::StringPiece input(text.data(), text.size()), piece;
  while (pos < text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, &piece, 1)) {
    std::string_view m(piece.data(), piece.size());
    size_t at = static_cast<size_t>(m.data() - text.data());
    out.append(text.substr(pos, at - pos));
    if (!drop(m)) out.append(m);
    pos = at + m.size();
    if (m.empty()) {
      if (at < text.size()) out += text[at];
      pos = at + 1;
    }
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

// Removed links leave empty lines behind: "a\n\n\n\nb\n" becomes "a\n\nb".
std::string TidyLineFeeds(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  RE2::GlobalReplace(&s, ManyLineFeeds(), "\n\n");
  return base::Trim(s);
}

// Printable ASCII without blanks or backslashes: a link that every reader parses the same way.
bool PlainLinkText(std::string_view url) {
  // Bytes of non-ASCII characters are 0x80 or more, so a lookalike letter in a host refuses the
  // link.
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7F || c == '\\') return false;
  }
  return !url.empty();
}

// The text between "//" and the path, query or fragment.
std::string_view Authority(std::string_view url) {
  size_t start = url.find("//");
  if (start == std::string_view::npos) return "";
  std::string_view rest = url.substr(start + 2);
  return rest.substr(0, rest.find_first_of("/?#"));
}

// The order service's web domain is "<domain word>.<top-level domain>": the host is it, or a
// subdomain of it, when its second-to-last label is the domain word.
bool OnOrderWebDomain(std::string_view host) {
  std::string word = base::ToLowerASCII(base::Trim(env::OrderDomainWord()));
  std::vector<std::string> labels = base::Split(base::ToLowerASCII(host), ".");
  // A blank domain word matches no host, and an empty label, as a trailing dot leaves, refuses the
  // host. With the word "shop", "m.shop.com" matches and "shop.other.com" does not.
  if (word.empty() || labels.size() < 2) return false;
  for (const auto& l : labels) {
    if (l.empty()) return false;
  }
  return labels[labels.size() - 2] == word;
}

// The scheme and host of a plain link without user information; nothing otherwise.
std::optional<net::URL> ParsePlainLink(std::string_view url) {
  if (!PlainLinkText(url) || Authority(url).find('@') != std::string_view::npos) return std::nullopt;
  auto u = net::ParseURL(url);
  if (!u) return std::nullopt;
  // Lower case here lets the callers compare scheme and host exactly.
  u->scheme = base::ToLowerASCII(u->scheme);
  u->host = base::ToLowerASCII(u->host);
  return std::move(*u);
}

// A line holding one link and nothing else.
bool IsLinkLine(std::string_view line) {
  std::string_view t = base::TrimView(line);
  return t.find("://") != std::string_view::npos && t.find_first_of(" \t") == std::string_view::npos;
}

}  // namespace

// Both keys of an object are tried before its members are entered, so an outer link wins over a
// nested one, and payOrderUrl over pay_order_url. Blank or non-string values are passed over, and
// the search goes on below.
std::string findPayOrderURLValue(const base::Json& value) {
  if (value.is_object()) {
    for (const char* key : {"payOrderUrl", "pay_order_url"}) {
      auto it = value.find(key);
      if (it != value.end() && it->is_string() && !base::IsBlank(it->get_ref<const std::string&>())) {
        return base::Trim(it->get_ref<const std::string&>());
      }
    }
    for (const auto& [_, member] : value.items()) {
      std::string found = findPayOrderURLValue(member);
      if (!found.empty()) return found;
    }
  } else if (value.is_array()) {
    for (const auto& e : value) {
      std::string found = findPayOrderURLValue(e);
      if (!found.empty()) return found;
    }
  }
  return "";
}

std::vector<std::string> extractPayOrderURLsFromJSON(std::string_view result) {
  std::string_view t = base::TrimView(result);
  if (t.empty()) return {};
  auto j = base::ParseJson(t);
  if (!j) return {};
  std::string url = findPayOrderURLValue(*j);
  if (url.empty()) return {};
  return {url};
}

// Order matters, because appendPayQRBlocks draws the last URL. A repeated URL keeps its earlier
// place: [a] with " b ", "a" and "" gives [a, b].
std::vector<std::string> appendUniquePayURLs(std::vector<std::string> list, const std::vector<std::string>& urls) {
  for (const auto& u : urls) {
    std::string t = base::Trim(u);
    if (t.empty() || std::find(list.begin(), list.end(), t) != list.end()) continue;
    list.push_back(std::move(t));
  }
  return list;
}

// Decides which markdown links are removed from an answer, not which link may be drawn; that is
// isTrustedPayLink's test.
bool isPayURL(std::string_view url) {
  std::string_view t = base::TrimView(url);
  if (t.empty()) return false;
  if (t.starts_with("weixin://")) return true;
  auto u = ParsePlainLink(t);
  if (!u || u->scheme != "https" || !OnOrderWebDomain(u->host)) return false;
  std::string lower = base::ToLowerASCII(t);
  return lower.find("pay") != std::string::npos || lower.find("/order") != std::string::npos;
}

bool isTrustedPayLink(std::string_view url) {
  // Comes first so that it also covers the weixin branch, which is not parsed. The link is taken
  // untrimmed, so a surrounding blank refuses it.
  if (!PlainLinkText(url)) return false;
  if (base::ToLowerASCII(url).starts_with("weixin://wxpay/")) return true;
  auto u = ParsePlainLink(url);
  if (!u || u->host.empty()) return false;
  if (u->scheme == "https" && OnOrderWebDomain(u->host)) return true;
  return (u->scheme == "http" || u->scheme == "https") && net::IsLoopbackHost(u->host);
}

std::string refusedPayLinkLine(std::string_view url) {
  std::string where;
  if (auto u = net::ParseURL(base::TrimView(url)); u && !u->host.empty()) {
    where = u->host;
  } else if (size_t colon = url.find(':'); colon != std::string_view::npos && colon > 0) {
    where = std::string(base::TrimView(url.substr(0, colon + 1)));  // "javascript:", "file:"
  }
  where = base::StripControls(where);
  // A line feed left in the host or scheme would split the notice over two lines.
  std::erase_if(where, [](char c) { return c == '\n' || c == '\t'; });
  where = base::CutUTF8(where, 80);
  return where.empty() ? "已拒绝不可信的支付链接" : "已拒绝不可信的支付链接：" + where;
}

std::string markdownTargetURL(std::string_view md) {
  // The last "(" is taken because the link's label may hold parentheses too: "[a (b)](u)" gives
  // "u".
  size_t open = md.rfind('(');
  size_t close = md.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || open >= close) return "";
  return base::Trim(md.substr(open + 1, close - open - 1));
}

std::string stripPayURLsFromReply(std::string_view text, const std::vector<std::string>& urls) {
  std::set<std::string> given;
  for (const auto& u : urls) {
    std::string t = base::Trim(u);
    if (!t.empty()) given.insert(std::move(t));
  }
  auto counts = [&](std::string_view md) {
    std::string target = markdownTargetURL(md);
    return given.contains(target) || isPayURL(target);
  };
  // Images go before links: the link pattern also matches the "[…](…)" part of an image and would
  // leave its "!" behind.
  std::string s = RemoveMatches(text, MarkdownImage(), counts);
  s = RemoveMatches(s, MarkdownLink(), counts);
  // Bare URLs come after the markdown passes. Removed first, they would leave "[text]()", which
  // the link pattern no longer matches, as it needs a character between the parentheses.
  for (const auto& u : given) s = base::ReplaceAll(s, u, "");
  RE2::GlobalReplace(&s, WeChatPayLink(), "");
  return TidyLineFeeds(std::move(s));
}

std::string stripExistingPayQRBlocks(std::string_view text) {
  std::string s(text);
  size_t at;
  // Each round removes at least the marker's line, so the loop ends. end counts the lines of the
  // block, starting with the marker's own.
  while ((at = s.find(kPayQRMarker)) != std::string::npos) {
    std::vector<std::string> lines = base::Split(std::string_view(s).substr(at), "\n");
    size_t end = 1;
    for (; end < lines.size(); ++end) {
      const std::string& l = lines[end];
      if (base::IsBlank(l)) {
        // The half-block drawing starts with a line of spaces, its top margin, so a blank line
        // right after the marker does not end the block.
        if (end == 1) continue;
        // The drawing's blank bottom margin, then the link printed under it.
        if (!l.empty() && end + 1 < lines.size() && IsLinkLine(lines[end + 1])) end += 2;
        break;
      }
      if (!isASCIIQRLine(l) && l.find("二维码") == std::string::npos) {
        if (end > 1 && IsLinkLine(l)) ++end;  // the link printed under the drawing
        break;
      }
    }
    lines.resize(end);
    std::string block = base::JoinStrings(lines, "\n");
    // The block starts with the marker and the first marker is at at, so this find lands there.
    s.erase(s.find(block), block.size());
  }
  return TidyLineFeeds(std::move(s));
}

std::string appendPayQRBlocks(std::string_view answer, const std::vector<std::string>& urls) {
  // Without a URL the answer is returned as it is, earlier blocks included.
  if (urls.empty()) return std::string(answer);
  const std::string& url = urls.back();
  std::string out = stripPayURLsFromReply(stripExistingPayQRBlocks(answer), {url});
  out += "\n\n";
  out += kPayQRMarker;
  out += "\n";
  if (auto drawing = renderPayQRCode(url)) {
    out += *drawing;
    out += "\n";
  } else {
    // The link below still lets the user pay. The word 二维码 makes stripExistingPayQRBlocks count
    // this line as part of the block.
    out += "(二维码生成失败)\n";
  }
  out += url;
  out += "\n";
  return out;
}

}  // namespace zumira::model
