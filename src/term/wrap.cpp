/*
 * Breaks and cuts text by terminal cells while keeping escape sequences whole. Wrap feeds the
 * source lines to one LineWrapper, which groups them into words and holds spaces back until the
 * next word shows whether they stay or are dropped at a break. Sequences written to a line also
 * pass through OpenState, from which a break closes and reopens styles and links. Truncate needs
 * no such state, since it copies the sequences after the cut too.
 */
#include "term/wrap.h"

#include "base/strings.h"

namespace zumira::term {

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kLinkClose = "\x1b]8;;\x1b\\";

// The length test comes first because a lone escape character arrives here as a single byte, where
// seq[1] would be out of range.
bool IsSgr(std::string_view seq) { return seq.size() >= 3 && seq[1] == '[' && seq.back() == 'm'; }

// Needs a sequence that passed IsSgr. Empty or all-zero parameters count, so ESC[m and ESC[0m are
// resets. ESC[0;1m is not: it is stored like a style, and replaying it in order still gives the
// same result.
bool IsSgrReset(std::string_view seq) {
  std::string_view params = seq.substr(2, seq.size() - 3);
  return params.find_first_not_of('0') == std::string_view::npos;
}

// Styles and the hyperlink open at a point of a text.
struct OpenState {
  std::string sgr;   // SGR sequences since the last reset
  std::string link;  // the hyperlink sequence in effect

  void Apply(std::string_view seq) {
    if (IsSgr(seq)) {
      if (IsSgrReset(seq)) {
        sgr.clear();
      } else {
        // Appended rather than replaced: after bold and then red, both sequences must be replayed
        // to restore the look. A hyperlink below replaces the one before it.
        sgr.append(seq);
      }
    } else if (seq.starts_with("\x1b]8;")) {
      bool closes = seq == "\x1b]8;;\x1b\\" || seq == "\x1b]8;;\x07";
      link = closes ? std::string() : std::string(seq);
    }
  }
  // Leaves the state untouched, so Reopen can restore it on the next line.
  void Close(std::string& out) const {
    if (!sgr.empty()) out += kReset;
    if (!link.empty()) out += kLinkClose;
  }
  void Reopen(std::string& out) const {
    out += link;
    out += sgr;
  }
};

class LineWrapper {
 public:
  LineWrapper(int width, WidthOptions wo, std::string& out) : width_(width), wo_(wo), out_(out) {}

  void Paragraph(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
      if (s[i] == ' ') {
        pending_ += ' ';
        ++pending_w_;
        ++i;
        continue;
      }
      size_t len = 1;
      // ClusterWidth must not start on an escape sequence, so an escape gets width 0 here and goes
      // into the narrow word below.
      int rw = s[i] == '\x1b' ? 0 : ClusterWidth(s, i, len, wo_);
      if (rw >= 2) {
        Word(s.substr(i, len), 2);
        i += len;
        continue;
      }
      // A word: narrow characters and escape sequences up to a space or a wide character.
      size_t start = i;
      int cells = 0;
      while (i < s.size() && s[i] != ' ') {
        if (s[i] == '\x1b') {
          // A sequence is stepped over whole, so a space inside a hyperlink does not end the word.
          // A lone escape character advances one byte to keep the loop moving.
          size_t n = EscapeLength(s, i);
          i += n ? n : 1;
          continue;
        }
        int w = ClusterWidth(s, i, len, wo_);
        if (w >= 2) break;
        cells += w;
        i += len;
      }
      Word(s.substr(start, i - start), cells);
    }
    // Trailing spaces stay as far as they fit.
    for (size_t k = 0; k < pending_.size();) {
      if (pending_[k] == ' ') {
        // At width 5, "abc" with four trailing spaces keeps two of them.
        if (line_w_ < width_) {
          line_ += ' ';
          ++line_w_;
        }
        ++k;
      } else {
        size_t n = EscapeLength(pending_, k);
        if (n == 0) n = 1;
        Append(std::string_view(pending_).substr(k, n));
        k += n;
      }
    }
    pending_.clear();
    pending_w_ = 0;
    // state_ is not cleared with the line, so a style opened in this source line is still reopened
    // at breaks in later ones.
    out_ += line_;
    line_.clear();
    line_w_ = 0;
  }

 private:
  void Append(std::string_view seq) {
    line_ += seq;
    state_.Apply(seq);
  }

  void FlushPending() {
    for (size_t k = 0; k < pending_.size();) {
      size_t n = pending_[k] == '\x1b' ? EscapeLength(pending_, k) : 1;
      if (n == 0) n = 1;
      Append(std::string_view(pending_).substr(k, n));
      k += n;
    }
    line_w_ += pending_w_;
    pending_.clear();
    pending_w_ = 0;
  }

  // Ends the current line; the spaces waiting before the next word are dropped.
  void Break() {
    state_.Close(line_);
    out_ += line_;
    out_ += '\n';
    line_.clear();
    line_w_ = 0;
    // Written to line_ directly, not through Append: state_ already holds these sequences, and
    // applying them again would double sgr at every break.
    state_.Reopen(line_);
    std::string escapes;
    for (size_t k = 0; k < pending_.size();) {
      if (pending_[k] == '\x1b') {
        size_t n = EscapeLength(pending_, k);
        if (n == 0) n = 1;
        escapes.append(pending_, k, n);
        k += n;
      } else {
        ++k;
      }
    }
    pending_.clear();
    pending_w_ = 0;
    for (size_t k = 0; k < escapes.size();) {
      size_t n = EscapeLength(escapes, k);
      if (n == 0) n = 1;
      Append(std::string_view(escapes).substr(k, n));
      k += n;
    }
  }

  void Word(std::string_view w, int cells) {
    // The waiting spaces count too. At width 5, "ab cdef" needs 2 + 1 + 4 = 7 cells, so "cdef"
    // moves to the next line and the space is dropped.
    if (line_w_ + pending_w_ + cells <= width_) {
      FlushPending();
      line_ += w;
      ApplyEscapes(w);
      line_w_ += cells;
      return;
    }
    // With no cells on the line yet, a break would only add a blank line. At width 4, two spaces
    // before "abc" are dropped and the word stays on this line.
    if (line_w_ > 0) {
      Break();
    } else {
      pending_w_ = 0;  // leading spaces that do not fit with the word
      std::string keep;
      for (char c : pending_) {
        if (c != ' ') keep += c;
      }
      pending_ = std::move(keep);
      FlushPending();
    }
    if (cells <= width_) {
      line_ += w;
      ApplyEscapes(w);
      line_w_ += cells;
      return;
    }
    // Wider than a whole line: cut it.
    size_t i = 0;
    while (i < w.size()) {
      if (w[i] == '\x1b') {
        size_t n = EscapeLength(w, i);
        if (n == 0) n = 1;
        // Recorded at once, so a break later in this word closes and reopens just what is open at
        // that point.
        Append(w.substr(i, n));
        i += n;
        continue;
      }
      size_t len = 1;
      int cw = ClusterWidth(w, i, len, wo_);
      // At width 4 a ten-letter word becomes pieces of 4, 4 and 2, and the next word may follow
      // the last piece. The line_w_ > 0 test lets a wide character at width 1 overflow its line
      // instead of leaving an empty one before it.
      if (line_w_ + cw > width_ && line_w_ > 0) Break();
      line_ += w.substr(i, len);
      line_w_ += cw;
      i += len;
    }
  }

  void ApplyEscapes(std::string_view w) {
    for (size_t i = w.find('\x1b'); i != std::string_view::npos; i = w.find('\x1b', i)) {
      size_t n = EscapeLength(w, i);
      if (n == 0) {
        ++i;
        continue;
      }
      state_.Apply(w.substr(i, n));
      i += n;
    }
  }

  int width_;
  WidthOptions wo_;
  std::string& out_;
  std::string line_;
  // Cells, not bytes: after a break line_ may already hold reopened sequences while this is 0, so
  // tests for an empty line use this count.
  int line_w_ = 0;
  std::string pending_;  // spaces (and escape sequences among them) before the next word
  int pending_w_ = 0;
  OpenState state_;
};

}  // namespace

// The views point into text, which must outlive them. A trailing newline gives a last empty line:
// "a\n" yields "a" and "".
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

std::string Wrap(std::string_view text, int width, WidthOptions opts) {
  if (width <= 0) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  LineWrapper w(width, opts, out);
  bool first = true;
  for (std::string_view line : SplitLines(text)) {
    if (!first) out += '\n';
    first = false;
    w.Paragraph(line);
  }
  return out;
}

std::string Truncate(std::string_view text, int width, WidthOptions opts) {
  std::string out;
  out.reserve(text.size());
  bool first = true;
  for (std::string_view line : SplitLines(text)) {
    if (!first) out += '\n';
    first = false;
    int cells = 0;
    bool cut = false;
    size_t i = 0;
    while (i < line.size()) {
      if (line[i] == '\x1b') {
        size_t n = EscapeLength(line, i);
        if (n == 0) n = 1;
        out.append(line.substr(i, n));
        i += n;
        continue;
      }
      size_t len = 1;
      int w = ClusterWidth(line, i, len, opts);
      // Once set, cut stays set for the line. At width 3, "ab中c" gives "ab": the wide character
      // would reach 4 cells, and "c" is dropped although it would fit.
      cut = cut || cells + w > width;
      if (!cut) {
        out.append(line.substr(i, len));
        cells += w;
      }
      i += len;
    }
  }
  return out;
}

}  // namespace zumira::term
