#include "render/markdown.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/payqr.h"
#include "term/style.h"

namespace zumira::render {
namespace {

constexpr std::string_view kAccent = "#2A45E0";
constexpr std::string_view kCodeColour = "#C2410C";
constexpr std::string_view kQuoteColour = "#8A8A8A";
// Emphasis and quotes nested deeper than this keep their markers.
constexpr int kMaxNesting = 8;
// A longer link target is left as written.
constexpr size_t kMaxLinkTarget = 2048;

term::Style headingStyle(int level) {
  term::Style s = term::Style{}.Bold().Fg(kAccent);
  return level == 1 ? s.Underline() : s;
}
term::Style markerStyle() { return term::Style{}.Fg(kAccent); }

bool isWordByte(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isSpace(char c) { return c == ' ' || c == '\t'; }

size_t runLength(std::string_view s, size_t i, char c) {
  size_t j = i;
  while (j < s.size() && s[j] == c) ++j;
  return j - i;
}

// Lines that an earlier step drew (styles, hyperlinks, the payment block) or a QR drawing.
bool isDrawnLine(std::string_view line) {
  return line.find('\x1b') != std::string_view::npos || model::isASCIIQRLine(line);
}

// The link target as it may go into a hyperlink: http, https or weixin, no control bytes.
std::optional<std::string> hyperlinkTarget(std::string_view url) {
  auto starts = [&](std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (size_t k = 0; k < scheme.size(); ++k) {
      char c = url[k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != scheme[k]) return false;
    }
    return url.size() > scheme.size();
  };
  if (!starts("http://") && !starts("https://") && !starts("weixin://")) return std::nullopt;
  std::string out;
  for (char c : url) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7f) out += c;
  }
  return out;
}

// Spans, links and emphasis of one line.
class InlineWriter {
 public:
  InlineWriter(std::string_view line, std::string& out) : s_(line), out_(out) { pairCodeSpans(); }

  void Render(size_t begin, size_t end, const term::Style& st, int depth) {
    std::string plain;
    auto flush = [&] {
      out_ += st.Render(plain);
      plain.clear();
    };
    size_t i = begin;
    while (i < end) {
      char c = s_[i];
      if (c == '`') {
        size_t run = std::min(runLength(s_, i, c), end - i);
        auto span = code_.find(i);
        if (span != code_.end() && span->second <= end) {
          flush();
          out_ += st.Fg(kCodeColour).Render(codeText(s_.substr(i + run, span->second - run - (i + run))));
          i = span->second;
        } else {
          plain.append(s_.substr(i, run));
          i += run;
        }
        continue;
      }
      if (c == '[' && depth < kMaxNesting) {
        if (auto next = renderLink(i, end, st, depth, plain)) {
          i = *next;
          continue;
        }
      }
      if (size_t url = bareLinkLength(i, end)) {
        plain.append(s_.substr(i, url));
        i += url;
        continue;
      }
      if (c == '*' || c == '_') {
        size_t run = std::min(runLength(s_, i, c), end - i);
        if (depth < kMaxNesting && run <= 3 && canOpen(i, run, end)) {
          if (auto close = findCloser(c, run, i + run, end)) {
            flush();
            term::Style inner = st;
            if (run != 2) inner = inner.Italic();
            if (run >= 2) inner = inner.Bold();
            Render(i + run, *close, inner, depth + 1);
            i = *close + run;
            continue;
          }
        }
        plain.append(s_.substr(i, run));
        i += run;
        continue;
      }
      plain += c;
      ++i;
    }
    flush();
  }

 private:
  // Each backtick run with a later run of the same length opens a code span up to the end of that run.
  void pairCodeSpans() {
    std::unordered_set<size_t> unpaired;  // run lengths with no later run of that length
    size_t i = 0;
    while (i < s_.size()) {
      if (s_[i] != '`') {
        ++i;
        continue;
      }
      size_t run = runLength(s_, i, '`');
      size_t j = unpaired.contains(run) ? std::string_view::npos : i + run;
      while (j < s_.size()) {
        j = s_.find('`', j);
        if (j == std::string_view::npos) break;
        size_t r = runLength(s_, j, '`');
        if (r == run) break;
        j += r;
      }
      if (j >= s_.size()) {
        unpaired.insert(run);
        i += run;
      } else {
        code_[i] = j + run;
        i = j + run;
      }
    }
  }

  // A link written out (http, https or weixin, not inside a word) keeps its characters up to the
  // next space: its underscores and stars are part of it.
  size_t bareLinkLength(size_t i, size_t end) const {
    if (s_[i] != 'h' && s_[i] != 'w') return 0;
    if (i > 0 && isWordByte(s_[i - 1])) return 0;
    std::string_view rest = s_.substr(i, end - i);
    if (!rest.starts_with("http://") && !rest.starts_with("https://") && !rest.starts_with("weixin://")) return 0;
    size_t n = 0;
    while (n < rest.size() && !isSpace(rest[n])) ++n;
    return n;
  }

  static std::string_view codeText(std::string_view code) {
    if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ' &&
        code.find_first_not_of(' ') != std::string_view::npos) {
      code = code.substr(1, code.size() - 2);
    }
    return code;
  }

  // Not after a letter or digit (so snake_case and 2*3*4 keep theirs), and not before a space.
  bool canOpen(size_t i, size_t run, size_t end) const {
    if (i + run >= end || isSpace(s_[i + run])) return false;
    return i == 0 || !isWordByte(s_[i - 1]);
  }
  bool canClose(size_t j, size_t run) const {
    if (isSpace(s_[j - 1])) return false;
    return j + run >= s_.size() || !isWordByte(s_[j + run]);
  }

  // A run of exactly `run` markers c in [from, end) that can close, code spans skipped. A search
  // that found nothing is remembered: one from later with no further bound finds nothing either.
  std::optional<size_t> findCloser(char c, size_t run, size_t from, size_t end) {
    auto& failed = failed_[(c == '_' ? 3 : 0) + run - 1];
    if (failed && from >= failed->first && end <= failed->second) return std::nullopt;
    size_t k = from;
    while (k < end) {
      if (s_[k] == '`') {
        auto span = code_.find(k);
        k = span != code_.end() ? span->second : k + runLength(s_, k, '`');
        continue;
      }
      if (s_[k] != c) {
        ++k;
        continue;
      }
      size_t r = runLength(s_, k, c);
      if (r == run && k + r <= end && canClose(k, run)) return k;
      k += r;
    }
    failed = std::make_pair(from, end);
    return std::nullopt;
  }

  // [text](target) at i: the position after it once written, or nothing (the text stays as written).
  std::optional<size_t> renderLink(size_t i, size_t end, const term::Style& st, int depth, std::string& plain) {
    size_t close = s_.find_first_of("[]", i + 1);
    if (close == std::string_view::npos || close + 1 >= end || s_[close] != ']' || s_[close + 1] != '(') {
      return std::nullopt;
    }
    if (close == i + 1) return std::nullopt;
    size_t target = close + 2, k = target;
    while (k < end && k - target <= kMaxLinkTarget && s_[k] != ')' && s_[k] != '[' && s_[k] != '(' && !isSpace(s_[k])) {
      ++k;
    }
    if (k >= end || s_[k] != ')' || k == target) return std::nullopt;
    auto url = hyperlinkTarget(s_.substr(target, k - target));
    if (!url) return std::nullopt;
    out_ += st.Render(plain);
    plain.clear();
    std::string label;
    std::swap(label, out_);
    Render(i + 1, close, st.Underline(), depth + 1);
    std::swap(label, out_);
    out_ += term::Hyperlink(*url, label);
    return k + 1;
  }

  std::string_view s_;
  std::string& out_;
  std::unordered_map<size_t, size_t> code_;
  std::array<std::optional<std::pair<size_t, size_t>>, 6> failed_;
};

void renderInline(std::string_view text, const term::Style& st, std::string& out) {
  InlineWriter(text, out).Render(0, text.size(), st, 0);
}

size_t leadingSpaces(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && isSpace(line[n])) ++n;
  return n;
}

// "# title" to "###### title" (at most three spaces before): level and title.
std::optional<std::pair<int, std::string_view>> heading(std::string_view line) {
  size_t indent = leadingSpaces(line);
  if (indent > 3) return std::nullopt;
  size_t level = runLength(line, indent, '#');
  if (level < 1 || level > 6) return std::nullopt;
  std::string_view rest = line.substr(indent + level);
  if (rest.empty() || !isSpace(rest.front())) return std::nullopt;
  while (!rest.empty() && isSpace(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && isSpace(rest.back())) rest.remove_suffix(1);
  // A closing run of "#" after a space goes too.
  size_t hashes = rest.find_last_not_of('#');
  if (hashes != std::string_view::npos && hashes + 1 < rest.size() && isSpace(rest[hashes])) {
    rest = rest.substr(0, hashes);
    while (!rest.empty() && isSpace(rest.back())) rest.remove_suffix(1);
  }
  if (rest.empty()) return std::nullopt;
  return std::make_pair(static_cast<int>(level), rest);
}

// "- item", "* item", "+ item": indent and item; "1. item", "2) item": indent, number and item.
struct ListItem {
  std::string_view indent, marker, text;
  bool numbered = false;
};
std::optional<ListItem> listItem(std::string_view line) {
  size_t indent = leadingSpaces(line);
  size_t m = indent;
  bool numbered = false;
  if (m < line.size() && (line[m] == '-' || line[m] == '*' || line[m] == '+')) {
    ++m;
  } else {
    size_t digits = 0;
    while (m + digits < line.size() && line[m + digits] >= '0' && line[m + digits] <= '9') ++digits;
    if (digits < 1 || digits > 9 || m + digits >= line.size()) return std::nullopt;
    if (line[m + digits] != '.' && line[m + digits] != ')') return std::nullopt;
    m += digits + 1;
    numbered = true;
  }
  if (m >= line.size() || !isSpace(line[m])) return std::nullopt;
  size_t text = m + leadingSpaces(line.substr(m));
  if (text >= line.size()) return std::nullopt;
  return ListItem{line.substr(0, indent), line.substr(indent, m - indent), line.substr(text), numbered};
}

void renderBlockLine(std::string_view line, std::string& out, int depth) {
  if (auto h = heading(line)) {
    renderInline(h->second, headingStyle(h->first), out);
    return;
  }
  size_t indent = leadingSpaces(line);
  if (depth < kMaxNesting && indent <= 3 && indent < line.size() && line[indent] == '>') {
    std::string_view rest = line.substr(indent + 1);
    if (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    out += term::Style{}.Fg(kQuoteColour).Render("│");
    out += ' ';
    renderBlockLine(rest, out, depth + 1);
    return;
  }
  if (auto item = listItem(line)) {
    out += item->indent;
    out += markerStyle().Render(item->numbered ? item->marker : "•");
    out += ' ';
    renderInline(item->text, term::Style{}, out);
    return;
  }
  renderInline(line, term::Style{}, out);
}

// An opening code fence: three or more ` or ~ after at most three spaces (no ` in a ` fence's info).
std::optional<std::pair<char, size_t>> openingFence(std::string_view line) {
  size_t indent = leadingSpaces(line);
  if (indent > 3 || indent >= line.size() || (line[indent] != '`' && line[indent] != '~')) return std::nullopt;
  char c = line[indent];
  size_t run = runLength(line, indent, c);
  if (run < 3) return std::nullopt;
  if (c == '`' && line.find('`', indent + run) != std::string_view::npos) return std::nullopt;
  return std::make_pair(c, run);
}

bool closesFence(std::string_view line, std::pair<char, size_t> fence) {
  size_t indent = leadingSpaces(line);
  if (indent > 3) return false;
  size_t run = runLength(line, indent, fence.first);
  if (run < fence.second) return false;
  return line.find_first_not_of(" \t", indent + run) == std::string_view::npos;
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    size_t nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

}  // namespace

std::string renderMarkdown(std::string_view text) {
  std::vector<std::string_view> lines = splitLines(text);
  std::vector<std::string> shown;
  shown.reserve(lines.size());
  // Per fence character, the shortest fence found to have no closing line after it.
  std::unordered_map<char, size_t> unclosed;
  for (size_t k = 0; k < lines.size(); ++k) {
    std::string_view line = lines[k];
    if (isDrawnLine(line)) {
      shown.emplace_back(line);
      continue;
    }
    auto fence = openingFence(line);
    size_t close = lines.size();
    if (fence && !(unclosed.contains(fence->first) && unclosed[fence->first] <= fence->second)) {
      close = k + 1;
      while (close < lines.size() && !closesFence(lines[close], *fence)) ++close;
      if (close == lines.size()) unclosed[fence->first] = fence->second;
    }
    if (close == lines.size()) {
      renderBlockLine(line, shown.emplace_back(), 0);
      continue;
    }
    // A code block: its lines in the code colour, the fences gone.
    for (size_t c = k + 1; c < close; ++c) {
      shown.push_back(isDrawnLine(lines[c]) ? std::string(lines[c]) : term::Style{}.Fg(kCodeColour).Render(lines[c]));
    }
    k = close;
  }
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (size_t k = 0; k < shown.size(); ++k) {
    if (k > 0) out += '\n';
    out += shown[k];
  }
  return out;
}

}  // namespace zumira::render
