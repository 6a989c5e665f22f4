// A text input: prompt, placeholder, focus, character limit, a blinking cursor, the usual
// editing keys, paste, wide characters, and horizontal scrolling when the text is wider than the
// input. With max_rows above 1 it wraps its text instead, holds line breaks, grows to max_rows
// rows and then scrolls by rows. It edits by characters as a reader sees them (grapheme clusters: a letter with
// its accents, an emoji sequence, a flag), so one key moves over or deletes a whole one. A component: it receives
// messages from its parent and returns its view.
//
//   TextInput in;
//   in.placeholder = "…";
//   in.width = 40;
//   Cmd blink = in.Focus();
//   Cmd c = in.Update(msg);   // in the parent's Update
//   std::string v = in.View();
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "term/key.h"
#include "term/msg.h"
#include "term/style.h"
#include "term/width.h"

namespace zumira::term {

enum class CursorMode { kBlink, kStatic, kHide };

// Drives the cursor's blinking; only the input that sent it, and only its latest one, acts on it.
struct BlinkMsg {
  int id = 0;
  int tag = 0;
};

// Key names (as KeyMsg::String gives them) for each editing action.
struct TextInputKeys {
  std::vector<std::string> delete_char_backward{"backspace", "ctrl+h"};
  std::vector<std::string> delete_word_backward{"alt+backspace", "ctrl+w"};
  std::vector<std::string> delete_char_forward{"delete", "ctrl+d"};
  std::vector<std::string> delete_word_forward{"alt+delete", "alt+d"};
  std::vector<std::string> char_backward{"left", "ctrl+b"};
  std::vector<std::string> char_forward{"right", "ctrl+f"};
  std::vector<std::string> word_backward{"alt+left", "ctrl+left", "alt+b"};
  std::vector<std::string> word_forward{"alt+right", "ctrl+right", "alt+f"};
  std::vector<std::string> line_start{"home", "ctrl+a"};
  std::vector<std::string> line_end{"end", "ctrl+e"};
  std::vector<std::string> delete_after_cursor{"ctrl+k"};
  std::vector<std::string> delete_before_cursor{"ctrl+u"};
  // With more than one row only:
  std::vector<std::string> insert_newline{"alt+enter", "ctrl+j"};
  std::vector<std::string> row_up{"up"};      // not handled on the first row
  std::vector<std::string> row_down{"down"};  // not handled on the last row
};

class TextInput {
 public:
  TextInput();

  std::string prompt = "> ";
  std::string placeholder;
  int width = 0;       // cells for the text, the prompt not counted; 0: no limit
  int char_limit = 0;  // characters (grapheme clusters); 0: no limit
  int max_rows = 1;    // above 1: the text wraps at width and the input grows to this many rows
  Style prompt_style;
  Style text_style;
  Style placeholder_style;
  Style cursor_style;       // the character under the cursor while the cursor shows
  Style cursor_text_style;  // the character under the cursor while it does not (blink off)
  CursorMode cursor_mode = CursorMode::kBlink;
  std::chrono::milliseconds blink_interval{530};
  // Put kCursorMarker at the caret while focused, so the renderer parks the terminal's cursor
  // there (where an input method opens its candidate window).
  bool mark_cursor = true;
  // When set, every character is drawn as this text (a secret: nothing of it reaches the screen)
  // and the input keeps to one row; Value is unchanged.
  std::string echo_mask;
  TextInputKeys keys;
  WidthOptions widths;

  // Focus shows the cursor and returns the command that makes it blink.
  Cmd Focus();
  void Blur();
  bool Focused() const { return focus_; }
  // (Re)starts the blinking; for the parent's Init.
  Cmd Blink();

  std::string Value() const;
  // Sets the text (cut to the character limit) and puts the caret at its end.
  void SetValue(std::string_view text);
  void Reset() { SetValue(""); }
  int Position() const { return pos_; }  // caret, in characters from the start
  void SetCursor(int pos);
  void CursorStart() { SetCursor(0); }
  void CursorEnd() { SetCursor(static_cast<int>(value_.size())); }

  Cmd Update(const Msg& msg);
  std::string View() const;
  // Cells from the left edge of View to the caret (one-row input).
  int CursorColumn() const;
  // The text broken into rows at width: rows in all, the rows View shows, the caret's row.
  int RowCount() const;
  int Rows() const { return std::min(RowCount(), std::max(max_rows, 1)); }
  int CursorRow() const;

 private:
  bool HandleKey(const KeyMsg& k);
  void Insert(std::string_view text);
  void DeleteRange(int from, int to);
  // Replaces characters [from, to) by text and puts the caret after it; the text is cut into
  // characters again, as an accent typed after a letter joins it.
  void Replace(int from, int to, std::string_view text);
  int Width(int i) const;
  int WordStartBefore(int pos) const;
  int WordEndAfter(int pos) const;
  void Fit() const;
  int Cells(int from, int to) const;
  std::string Slice(int from, int to) const;
  // Characters [from, to) as drawn: the text, or the mask for each.
  std::string Shown(int from, int to) const;
  bool CursorShows() const;
  bool Multiline() const { return max_rows > 1 && width > 0 && echo_mask.empty(); }
  // Rows of a wrapped text as [start, end) of characters; a line break ends its row and belongs
  // to it, and the caret's cell past the end counts as a character of the last row.
  struct Row {
    int start, end;
  };
  std::vector<Row> WrapRows() const;
  int RowOf(const std::vector<Row>& rows, int pos) const;
  void MoveRow(int delta);
  std::string MultilineView() const;
  std::string RowView(const Row& row, bool caret_here) const;

  std::vector<std::string> value_;  // one string for each character
  int pos_ = 0;
  mutable int offset_ = 0;      // first character shown when the text scrolls
  mutable int row_offset_ = 0;  // first row shown when a wrapped text scrolls
  bool focus_ = false;
  bool blink_off_ = false;
  int id_;
  int tag_ = 0;
};

}  // namespace zumira::term
