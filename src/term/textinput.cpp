#include "term/textinput.h"

#include <algorithm>
#include <atomic>

#include "base/strings.h"
#include "term/renderer.h"

namespace zumira::term {

namespace {

std::atomic<int> g_next_id{1};

// A character that separates words: a space on its own or with marks on it.
bool IsSpace(std::string_view ch) {
  size_t len;
  char32_t r = base::DecodeRune(ch, 0, len);
  return r == U' ' || r == U'\t' || r == U'\n' || r == 0x3000 || r == 0xa0;
}

// Typed or pasted text: line breaks become "\n" where the input keeps them and spaces where it
// does not, tabs become spaces, other control characters and the emoji presentation selector go,
// invalid bytes become U+FFFD.
std::string Sanitize(std::string_view s, bool keep_breaks) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t len = 1;
    char32_t r = base::DecodeRune(s, i, len);
    if (r == U'\r' && i + 1 < s.size() && s[i + 1] == '\n') ++len;
    i += len;
    if (keep_breaks && (r == U'\r' || r == U'\n')) {
      out += '\n';
    } else if (r == U'\r' || r == U'\n' || r == U'\t') {
      out += ' ';
    } else if (r < 0x20 || r == 0x7f || (r >= 0x80 && r < 0xa0) || r == 0xFE0F) {
      // Controls go. So does the emoji presentation selector: it widens the character before it to
      // two cells only where the two stand together; the input keeps the one-cell text form.
      continue;
    } else {
      base::AppendRune(out, r);
    }
  }
  return out;
}

// The characters (grapheme clusters) of sanitized text.
std::vector<std::string> Characters(std::string_view s, WidthOptions opts) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    size_t len;
    ClusterWidth(s, i, len, opts);
    out.emplace_back(s.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace

TextInput::TextInput() : id_(g_next_id.fetch_add(1)) { cursor_style = Style().Bg("#a8a8a8").Fg("#1c1c1c"); }

Cmd TextInput::Blink() {
  ++tag_;  // only the newest chain of blink messages counts
  if (!focus_ || cursor_mode != CursorMode::kBlink) return {};
  blink_off_ = false;
  int id = id_;
  int tag = tag_;
  return Tick(blink_interval, [id, tag](TimerClock::time_point) { return Msg(BlinkMsg{id, tag}); });
}

Cmd TextInput::Focus() {
  focus_ = true;
  blink_off_ = false;
  return Blink();
}

void TextInput::Blur() {
  focus_ = false;
  blink_off_ = false;
  ++tag_;
}

std::string TextInput::Value() const { return Slice(0, static_cast<int>(value_.size())); }

void TextInput::SetValue(std::string_view text) {
  value_ = Characters(Sanitize(text, max_rows > 1), widths);
  if (char_limit > 0 && value_.size() > static_cast<size_t>(char_limit)) value_.resize(char_limit);
  pos_ = static_cast<int>(value_.size());
}

void TextInput::SetCursor(int pos) { pos_ = std::clamp(pos, 0, static_cast<int>(value_.size())); }

void TextInput::Replace(int from, int to, std::string_view text) {
  std::string head = Slice(0, from);
  head += text;
  const size_t caret = head.size();
  value_ = Characters(head + Slice(to, static_cast<int>(value_.size())), widths);
  // The caret goes after the character that holds the end of the text (it may have joined the
  // one after it).
  pos_ = 0;
  for (size_t at = 0; at < caret && pos_ < static_cast<int>(value_.size()); ++pos_) at += value_[pos_].size();
}

void TextInput::Insert(std::string_view text) {
  std::vector<std::string> chars = Characters(text, widths);
  if (char_limit > 0) {
    size_t room = value_.size() < static_cast<size_t>(char_limit) ? char_limit - value_.size() : 0;
    if (chars.size() > room) chars.resize(room);
  }
  std::string kept;
  for (const auto& c : chars) kept += c;
  Replace(pos_, pos_, kept);
}

void TextInput::DeleteRange(int from, int to) {
  from = std::clamp(from, 0, static_cast<int>(value_.size()));
  to = std::clamp(to, from, static_cast<int>(value_.size()));
  if (from == to) return;
  // Every deletion has the caret at one end of the range; it ends where the range began.
  Replace(from, to, "");
}

int TextInput::WordStartBefore(int pos) const {
  while (pos > 0 && IsSpace(value_[pos - 1])) --pos;
  while (pos > 0 && !IsSpace(value_[pos - 1])) --pos;
  return pos;
}

int TextInput::WordEndAfter(int pos) const {
  int n = static_cast<int>(value_.size());
  while (pos < n && IsSpace(value_[pos])) ++pos;
  while (pos < n && !IsSpace(value_[pos])) ++pos;
  return pos;
}

bool TextInput::HandleKey(const KeyMsg& k) {
  if (k.type == KeyType::kRunes && !k.alt) {
    Insert(Sanitize(k.text, max_rows > 1));
    return true;
  }
  const std::string n = k.String();
  const int len = static_cast<int>(value_.size());
  if (Multiline()) {
    if (KeyIn(keys.insert_newline, n)) {
      Insert("\n");
      return true;
    }
    const int delta = KeyIn(keys.row_up, n) ? -1 : KeyIn(keys.row_down, n) ? 1 : 0;
    if (delta != 0) {
      const int target = CursorRow() + delta;
      if (target < 0 || target >= RowCount()) return false;
      MoveRow(delta);
      return true;
    }
  }
  if (KeyIn(keys.delete_char_backward, n)) {
    DeleteRange(pos_ - 1, pos_);
  } else if (KeyIn(keys.delete_word_backward, n)) {
    DeleteRange(WordStartBefore(pos_), pos_);
  } else if (KeyIn(keys.delete_char_forward, n)) {
    DeleteRange(pos_, pos_ + 1);
  } else if (KeyIn(keys.delete_word_forward, n)) {
    DeleteRange(pos_, WordEndAfter(pos_));
  } else if (KeyIn(keys.char_backward, n)) {
    SetCursor(pos_ - 1);
  } else if (KeyIn(keys.char_forward, n)) {
    SetCursor(pos_ + 1);
  } else if (KeyIn(keys.word_backward, n)) {
    SetCursor(WordStartBefore(pos_));
  } else if (KeyIn(keys.word_forward, n)) {
    SetCursor(WordEndAfter(pos_));
  } else if (KeyIn(keys.line_start, n)) {
    SetCursor(0);
  } else if (KeyIn(keys.line_end, n)) {
    SetCursor(len);
  } else if (KeyIn(keys.delete_after_cursor, n)) {
    DeleteRange(pos_, len);
  } else if (KeyIn(keys.delete_before_cursor, n)) {
    DeleteRange(0, pos_);
  } else {
    return false;
  }
  return true;
}

Cmd TextInput::Update(const Msg& msg) {
  if (const auto* b = msg.As<BlinkMsg>()) {
    if (b->id != id_ || b->tag != tag_ || !focus_ || cursor_mode != CursorMode::kBlink) return {};
    bool off = !blink_off_;
    Cmd next = Blink();
    blink_off_ = off;
    return next;
  }
  if (!focus_) return {};
  if (const auto* k = msg.As<KeyMsg>()) {
    if (!HandleKey(*k)) return {};
    return Blink();  // the cursor shows while typing and blinks again from now
  }
  return {};
}

// A line break takes the cell the caret stands on at the end of its row.
int TextInput::Width(int i) const {
  if (!echo_mask.empty()) return StringWidth(echo_mask, widths);
  return value_[i] == "\n" ? 1 : StringWidth(value_[i], widths);
}

int TextInput::Cells(int from, int to) const {
  int cells = 0;
  for (int i = from; i < to; ++i) cells += Width(i);
  return cells;
}

std::string TextInput::Slice(int from, int to) const {
  std::string out;
  for (int i = from; i < to; ++i) out += value_[i];
  return out;
}

std::string TextInput::Shown(int from, int to) const {
  if (echo_mask.empty()) return Slice(from, to);
  std::string out;
  for (int i = from; i < to; ++i) out += echo_mask;
  return out;
}

bool TextInput::CursorShows() const {
  if (!focus_ || cursor_mode == CursorMode::kHide) return false;
  return cursor_mode == CursorMode::kStatic || !blink_off_;
}

// Moves the window of shown characters so that the caret is in it, and so that no room is left
// empty at the end while characters are hidden at the start.
void TextInput::Fit() const {
  const int len = static_cast<int>(value_.size());
  if (width <= 0) {
    offset_ = 0;
    return;
  }
  offset_ = std::clamp(offset_, 0, pos_);
  int caret = pos_ < len ? std::max(Width(pos_), 1) : 1;
  int shown = Cells(offset_, pos_);
  while (offset_ < pos_ && shown + caret > width) shown -= Width(offset_++);
  // The caret takes a cell of its own past the end and on a zero-width character.
  int tail = Cells(offset_, len) + caret - (pos_ < len ? Width(pos_) : 0);
  while (offset_ > 0) {
    int w = Width(offset_ - 1);
    if (tail + w > width) break;
    tail += w;
    --offset_;
  }
}

int TextInput::CursorColumn() const {
  Fit();
  return StringWidth(prompt, widths) + Cells(offset_, pos_);
}

std::vector<TextInput::Row> TextInput::WrapRows() const {
  const int len = static_cast<int>(value_.size());
  std::vector<Row> rows;
  int start = 0, cells = 0;
  for (int i = 0; i <= len; ++i) {  // i == len: the caret's cell past the end
    const int w = i < len ? Width(i) : 1;
    if (cells + w > width && i > start) {
      rows.push_back({start, i});
      start = i;
      cells = 0;
    }
    cells += w;
    if (i < len && value_[i] == "\n") {
      rows.push_back({start, i + 1});
      start = i + 1;
      cells = 0;
    }
  }
  rows.push_back({start, len});
  return rows;
}

int TextInput::RowOf(const std::vector<Row>& rows, int pos) const {
  int r = 0;
  while (r + 1 < static_cast<int>(rows.size()) && rows[r + 1].start <= pos) ++r;
  return r;
}

int TextInput::RowCount() const { return Multiline() ? static_cast<int>(WrapRows().size()) : 1; }

int TextInput::CursorRow() const { return Multiline() ? RowOf(WrapRows(), pos_) : 0; }

// Puts the caret delta rows away, as near its column as the characters there allow.
void TextInput::MoveRow(int delta) {
  const std::vector<Row> rows = WrapRows();
  const int from = RowOf(rows, pos_);
  const int to = std::clamp(from + delta, 0, static_cast<int>(rows.size()) - 1);
  const int column = Cells(rows[from].start, pos_);
  const Row& row = rows[to];
  // The caret stays off the end of a row that is not the last: that position is the next row's.
  const int last = to + 1 < static_cast<int>(rows.size()) ? row.end - 1 : row.end;
  int pos = row.start, cells = 0;
  while (pos < last && cells + Width(pos) <= column) cells += Width(pos++);
  pos_ = pos;
}

std::string TextInput::RowView(const Row& row, bool caret_here) const {
  const int len = static_cast<int>(value_.size());
  auto text = [&](int from, int to) {
    std::string out;
    for (int i = from; i < to; ++i) out += value_[i] == "\n" ? std::string(" ") : value_[i];
    return text_style.Render(out);
  };
  int used = Cells(row.start, row.end);
  if (!caret_here) return text(row.start, row.end) + Spaces(std::max(width - used, 0));

  const Style& caret_style = CursorShows() ? cursor_style : cursor_text_style;
  std::string out = text(row.start, pos_);
  std::string ch = pos_ < len && value_[pos_] != "\n" ? value_[pos_] : " ";
  if (pos_ < len && Width(pos_) == 0) {
    // A combining mark has no cell of its own: it joins the text and the caret takes a blank.
    out += text_style.Render(ch);
    ch = " ";
    ++used;
  }
  if (pos_ == len) ++used;
  if (mark_cursor) out += kCursorMarker;
  out += caret_style.Render(ch);
  out += text(std::min(pos_ + 1, row.end), row.end);
  return out + Spaces(std::max(width - used, 0));
}

std::string TextInput::MultilineView() const {
  const std::vector<Row> rows = WrapRows();
  const int shown = Rows();
  const int cur = RowOf(rows, pos_);
  row_offset_ = std::clamp(row_offset_, std::max(cur - shown + 1, 0), cur);
  row_offset_ = std::min(row_offset_, static_cast<int>(rows.size()) - shown);
  std::string out = prompt_style.Render(prompt);
  const std::string indent = Spaces(StringWidth(prompt, widths));
  for (int r = row_offset_; r < row_offset_ + shown; ++r) {
    if (r > row_offset_) out += "\n" + indent;
    out += RowView(rows[r], focus_ && r == cur);
  }
  return out;
}

std::string TextInput::View() const {
  if (Multiline() && !(value_.empty() && !placeholder.empty())) return MultilineView();
  Fit();
  std::string out = prompt_style.Render(prompt);
  const std::string marker = focus_ && mark_cursor ? std::string(kCursorMarker) : std::string();
  const Style& caret_style = CursorShows() ? cursor_style : (focus_ ? cursor_text_style : text_style);

  if (value_.empty() && !placeholder.empty()) {
    std::vector<std::string> ph = Characters(Sanitize(placeholder, false), widths);
    int used = 0;
    size_t i = 0;
    if (focus_ && !ph.empty()) {
      int w = std::max(StringWidth(ph[0], widths), 1);
      if (width <= 0 || w <= width) {
        out += marker + (CursorShows() ? cursor_style : placeholder_style).Render(ph[0]);
        used += w;
        i = 1;
      }
    }
    std::string rest;
    for (; i < ph.size(); ++i) {
      int w = StringWidth(ph[i], widths);
      if (width > 0 && used + w > width) break;
      rest += ph[i];
      used += w;
    }
    out += placeholder_style.Render(rest);
    if (width > 0) out += Spaces(width - used);
    return out;
  }

  const int len = static_cast<int>(value_.size());
  int used = Cells(offset_, pos_);
  out += text_style.Render(Shown(offset_, pos_));
  if (focus_) {
    std::string ch = pos_ < len ? Shown(pos_, pos_ + 1) : " ";
    int w = pos_ < len ? Width(pos_) : 1;
    if (w == 0) {
      // A combining mark has no cell of its own: it joins the text and the caret takes a blank.
      out += text_style.Render(ch);
      ch = " ";
      w = 1;
    }
    out += marker;
    out += caret_style.Render(ch);
    used += w;
  }
  int end = focus_ ? pos_ + 1 : pos_;
  int stop = end;
  while (stop < len) {
    int w = Width(stop);
    if (width > 0 && used + w > width) break;
    used += w;
    ++stop;
  }
  if (stop > end) out += text_style.Render(Shown(end, stop));
  if (width > 0) out += Spaces(width - used);
  return out;
}

}  // namespace zumira::term
