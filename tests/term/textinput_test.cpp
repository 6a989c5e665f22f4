// The single-line text input: editing with wide characters and grapheme clusters, limits, paste,
// scrolling, cursor.
#include <gtest/gtest.h>

#include <string>

#include "base/strings.h"
#include "term/key.h"
#include "term/renderer.h"
#include "term/textinput.h"

namespace zumira::term {
namespace {

KeyMsg Key(std::string_view name) {
  static const struct {
    std::string_view name;
    KeyType type;
  } kNamed[] = {{"enter", KeyType::kEnter},   {"backspace", KeyType::kBackspace},
                {"delete", KeyType::kDelete}, {"left", KeyType::kLeft},
                {"right", KeyType::kRight},   {"home", KeyType::kHome},
                {"end", KeyType::kEnd},       {"up", KeyType::kUp},
                {"down", KeyType::kDown}};
  KeyMsg k;
  std::string_view base = name;
  if (base.starts_with("alt+")) {
    k.alt = true;
    base.remove_prefix(4);
  }
  if (base.starts_with("ctrl+") && base.size() == 6) {
    k.type = KeyType::kCtrl;
    k.text = std::string(base.substr(5));
    return k;
  }
  if (base.starts_with("ctrl+")) {
    k.ctrl = true;
    base.remove_prefix(5);
  }
  for (const auto& n : kNamed) {
    if (n.name == base) {
      k.type = n.type;
      return k;
    }
  }
  k.type = KeyType::kRunes;
  k.text = std::string(base);
  return k;
}

void Press(TextInput& in, std::initializer_list<std::string_view> keys) {
  for (auto k : keys) in.Update(Key(k));
}

TextInput Focused() {
  TextInput in;
  in.Focus();
  return in;
}

TEST(TuiTextInput, EditsWithWideCharacters) {
  TextInput in = Focused();
  Press(in, {"你好", "abc"});
  EXPECT_EQ(in.Value(), "你好abc");
  EXPECT_EQ(in.Position(), 5);
  Press(in, {"left", "left", "left", "backspace"});
  EXPECT_EQ(in.Value(), "你abc");
  EXPECT_EQ(in.Position(), 1);
  Press(in, {"世"});
  EXPECT_EQ(in.Value(), "你世abc");
  Press(in, {"ctrl+a", "delete", "ctrl+d"});
  EXPECT_EQ(in.Value(), "abc");
  Press(in, {"end", "ctrl+b", "ctrl+h", "ctrl+f"});
  EXPECT_EQ(in.Value(), "ac");
  EXPECT_EQ(in.Position(), 2);

  in.SetValue("hello 世界 foo");
  Press(in, {"ctrl+w"});
  EXPECT_EQ(in.Value(), "hello 世界 ");
  Press(in, {"alt+b"});
  EXPECT_EQ(in.Position(), 6);
  Press(in, {"alt+backspace"});
  EXPECT_EQ(in.Value(), "世界 ");
  EXPECT_EQ(in.Position(), 0);
  Press(in, {"alt+f", "ctrl+k"});
  EXPECT_EQ(in.Value(), "世界");
  Press(in, {"alt+left", "alt+d"});
  EXPECT_EQ(in.Value(), "");
  in.SetValue("前后");
  Press(in, {"ctrl+left", "ctrl+right", "left", "ctrl+u"});
  EXPECT_EQ(in.Value(), "后");
  // Keys at the ends do nothing harmful.
  Press(in, {"home", "backspace", "left", "end", "delete", "right"});
  EXPECT_EQ(in.Value(), "后");
  EXPECT_EQ(in.Position(), 1);
}

TEST(TuiTextInput, EditsWholeGraphemeClusters) {
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  const std::string flag = "\U0001F1E8\U0001F1F3";
  const std::string accented = "e\u0301";
  // One Backspace takes each of them.
  for (const std::string& cluster : {family, flag, accented}) {
    TextInput in = Focused();
    in.SetValue("a" + cluster);
    EXPECT_EQ(in.Position(), 2) << cluster;
    Press(in, {"backspace"});
    EXPECT_EQ(in.Value(), "a") << cluster;
    EXPECT_EQ(in.Position(), 1) << cluster;
  }
  TextInput in = Focused();
  in.SetValue(family + flag + accented);
  EXPECT_EQ(in.Position(), 3);
  // Left and right step over a whole cluster; Delete takes the one after the caret.
  Press(in, {"left", "left"});
  EXPECT_EQ(in.Position(), 1);
  Press(in, {"delete"});
  EXPECT_EQ(in.Value(), family + accented);
  Press(in, {"right"});
  EXPECT_EQ(in.Position(), 2);
  Press(in, {"home", "delete"});
  EXPECT_EQ(in.Value(), accented);

  // An accent typed after a letter joins it, and typing a flag's halves makes one flag.
  in.Reset();
  Press(in, {"e", "\u0301", "\U0001F1E8", "\U0001F1F3"});
  EXPECT_EQ(in.Value(), accented + flag);
  EXPECT_EQ(in.Position(), 2);
  Press(in, {"backspace", "backspace"});
  EXPECT_EQ(in.Value(), "");

  // The limit counts clusters.
  in.char_limit = 2;
  Press(in, {family + flag + accented});
  EXPECT_EQ(in.Value(), family + flag);

  // The caret drawn on a cluster covers all of it.
  in.char_limit = 0;
  in.cursor_mode = CursorMode::kStatic;
  in.prompt = "";
  in.SetValue(family + "x");
  Press(in, {"home"});
  std::string view = in.View();
  size_t mark = view.find(kCursorMarker);
  ASSERT_NE(mark, std::string::npos);
  EXPECT_NE(view.find(in.cursor_style.Render(family), mark), std::string::npos) << view;
  EXPECT_EQ(StringWidth(view), 7);
}

TEST(TuiTextInput, KeysComeFromItsKeyMap) {
  TextInput in = Focused();
  in.keys.line_start = {"ctrl+x"};
  in.keys.delete_before_cursor = {};
  in.SetValue("abc");
  // A key taken out of the map does nothing; the new one does the action.
  Press(in, {"ctrl+a", "ctrl+u"});
  EXPECT_EQ(in.Value(), "abc");
  EXPECT_EQ(in.Position(), 3);
  Press(in, {"ctrl+x", "delete"});
  EXPECT_EQ(in.Value(), "bc");
  EXPECT_EQ(in.Position(), 0);
}

TEST(TuiTextInput, LimitPasteAndFocus) {
  TextInput in = Focused();
  in.char_limit = 5;
  Press(in, {"你好世界早上好"});
  EXPECT_EQ(in.Value(), "你好世界早");
  Press(in, {"x"});
  EXPECT_EQ(in.Value(), "你好世界早");
  in.SetValue("abcdefgh");
  EXPECT_EQ(in.Value(), "abcde");

  in.char_limit = 0;
  in.Reset();
  KeyMsg paste;
  paste.paste = true;
  paste.text = "第一行\n第二行\tend\x1b[A\r\n";
  in.Update(paste);
  EXPECT_EQ(in.Value(), "第一行 第二行 end[A ");

  // Alt with a letter is not text.
  Press(in, {"alt+x"});
  EXPECT_EQ(in.Value(), "第一行 第二行 end[A ");

  in.Blur();
  Press(in, {"more", "backspace"});
  EXPECT_EQ(in.Value(), "第一行 第二行 end[A ");
  EXPECT_EQ(in.View().find(kCursorMarker), std::string::npos);
}

TEST(TuiTextInput, ScrollsHorizontallyToKeepTheCaretInView) {
  TextInput in = Focused();
  in.prompt = "> ";
  in.width = 6;
  in.cursor_mode = CursorMode::kStatic;
  Press(in, {"你好世界abc"});
  // Caret at the end takes a cell; the five before it show the tail of the text.
  EXPECT_EQ(StripEscapes(in.View()), "> 界abc ");
  EXPECT_EQ(in.CursorColumn(), 7);
  Press(in, {"home"});
  EXPECT_EQ(StripEscapes(in.View()), "> 你好世");
  EXPECT_EQ(in.CursorColumn(), 2);
  // Moving right inside the window does not scroll it.
  Press(in, {"right", "right"});
  EXPECT_EQ(StripEscapes(in.View()), "> 你好世");
  EXPECT_EQ(in.CursorColumn(), 6);
  Press(in, {"right"});
  EXPECT_EQ(StripEscapes(in.View()), "> 好世界");
  // Deleting from the end pulls hidden text back into view as far as it fits.
  Press(in, {"end"});
  EXPECT_EQ(StripEscapes(in.View()), "> 界abc ");
  Press(in, {"backspace", "backspace", "backspace"});
  EXPECT_EQ(StripEscapes(in.View()), "> 世界  ");
  Press(in, {"backspace"});
  EXPECT_EQ(StripEscapes(in.View()), "> 好世  ");
  // The marker sits where the caret is drawn.
  std::string view = in.View();
  size_t mark = view.find(kCursorMarker);
  ASSERT_NE(mark, std::string::npos);
  EXPECT_EQ(StringWidth(view.substr(0, mark)), in.CursorColumn());
}

TEST(TuiTextInput, MaskedInputDrawsNoneOfItsText) {
  TextInput in = Focused();
  in.prompt = "> ";
  in.width = 6;
  in.max_rows = 3;  // a masked input stays on one row
  in.echo_mask = "*";
  in.cursor_mode = CursorMode::kStatic;
  Press(in, {"sk-你好"});
  KeyMsg paste;
  paste.paste = true;
  paste.text = "xyz";
  in.Update(paste);
  EXPECT_EQ(in.Value(), "sk-你好xyz");
  EXPECT_EQ(in.RowCount(), 1);
  // Eight characters, one cell each, scrolled so the caret's cell shows.
  EXPECT_EQ(StripEscapes(in.View()), "> ***** ");
  EXPECT_EQ(in.CursorColumn(), 7);
  Press(in, {"home"});
  EXPECT_EQ(StripEscapes(in.View()), "> ******");
  Press(in, {"end", "backspace"});
  EXPECT_EQ(in.Value(), "sk-你好xy");
  for (const char* part : {"sk", "你", "x"}) EXPECT_EQ(in.View().find(part), std::string::npos) << part;
  Press(in, {"ctrl+u"});
  EXPECT_EQ(in.Value(), "");
}

TEST(TuiTextInput, CaretOnAZeroWidthCharacterKeepsTheViewWidth) {
  // The caret on a zero-width character draws a blank cell after it, so the text before it
  // must leave that cell free, also when the window is pulled back over hidden text.
  TextInput in = Focused();
  in.prompt = "> ";
  in.width = 6;
  in.cursor_mode = CursorMode::kStatic;
  for (std::string_view text : {"abcdefgh\u0602", "abcdefgh\u0301", "\u0301abcdefgh"}) {
    in.SetValue(std::string(text));
    for (int left = 0; left <= 9; ++left) {
      in.Update(Key("end"));
      for (int i = 0; i < left; ++i) in.Update(Key("left"));
      SCOPED_TRACE(std::string(text) + " left=" + std::to_string(left));
      EXPECT_EQ(StringWidth(in.View()), 8);
    }
  }
}

TEST(TuiTextInput, EmojiKeepItsOneCellTextForm) {
  // An emoji followed by the presentation selector draws two cells only where the two stand
  // together; the input keeps the character alone, so its view is measured as the screen draws it.
  TextInput in = Focused();
  in.prompt = "> ";
  in.width = 6;
  in.cursor_mode = CursorMode::kStatic;
  in.SetValue("2\uFE0F\u2764\uFE0Fok");
  EXPECT_EQ(in.Value(), "2\u2764ok");
  for (int left = 0; left <= 4; ++left) {
    in.Update(Key("end"));
    for (int i = 0; i < left; ++i) in.Update(Key("left"));
    EXPECT_EQ(StringWidth(in.View()), 8) << "left=" << left;
  }
}

TEST(TuiTextInput, PlaceholderAndStyles) {
  TextInput in = Focused();
  in.prompt = "";
  in.width = 10;
  in.cursor_mode = CursorMode::kStatic;
  in.placeholder = "输入你的要求完成咖啡点单";
  in.text_style = Style().Fg("#959da9");
  in.placeholder_style = Style().Fg("#7e899b");
  in.cursor_style = Style().Bg("#374151");
  in.cursor_text_style = Style().Fg("#959da9");
  const std::string grey = "\x1b[38;2;126;137;155m";
  const std::string block = "\x1b[48;2;55;65;81m";
  const std::string text = "\x1b[38;2;149;157;169m";
  EXPECT_EQ(in.View(), std::string(kCursorMarker) + block + "输\x1b[0m" + grey + "入你的要\x1b[0m");
  in.Blur();
  EXPECT_EQ(StripEscapes(in.View()), "输入你的要");

  in.Focus();
  in.cursor_mode = CursorMode::kStatic;
  Press(in, {"ab", "left"});
  EXPECT_EQ(in.View(), text + "a\x1b[0m" + std::string(kCursorMarker) + block + "b\x1b[0m" + "        ");
}

TEST(TuiTextInput, CursorBlinks) {
  TextInput in;
  in.prompt = "";
  in.cursor_style = Style().Bg("#374151");
  in.cursor_text_style = Style().Fg("#959da9");
  Cmd blink = in.Focus();
  const auto* tick = blink.target<TickCmd>();
  ASSERT_NE(tick, nullptr);
  EXPECT_EQ(tick->after, std::chrono::milliseconds(530));
  Msg first = tick->fn(TimerClock::now());
  ASSERT_TRUE(first.Is<BlinkMsg>());

  EXPECT_NE(in.View().find("\x1b[48;2;55;65;81m"), std::string::npos);
  Cmd next = in.Update(first);
  ASSERT_NE(next.target<TickCmd>(), nullptr);
  EXPECT_EQ(in.View().find("\x1b[48;2;55;65;81m"), std::string::npos);
  EXPECT_NE(in.View().find("\x1b[38;2;149;157;169m \x1b[0m"), std::string::npos);

  // A stale blink (the first again) and another input's blink change nothing.
  EXPECT_FALSE(in.Update(first));
  TextInput other;
  Msg foreign = other.Focus().target<TickCmd>()->fn(TimerClock::now());
  EXPECT_FALSE(in.Update(foreign));

  // Typing shows the cursor at once and restarts the blinking; the old chain ends.
  Msg pending = next.target<TickCmd>()->fn(TimerClock::now());
  Cmd restarted = in.Update(Key("x"));
  ASSERT_NE(restarted.target<TickCmd>(), nullptr);
  EXPECT_NE(in.View().find("\x1b[48;2;55;65;81m"), std::string::npos);
  EXPECT_FALSE(in.Update(pending));
  EXPECT_TRUE(in.Update(restarted.target<TickCmd>()->fn(TimerClock::now())));

  // Static cursors do not blink.
  TextInput still;
  still.cursor_mode = CursorMode::kStatic;
  EXPECT_FALSE(still.Focus());
}

TextInput Wrapping(int width) {
  TextInput in = Focused();
  in.prompt = "> ";
  in.width = width;
  in.max_rows = 3;
  in.cursor_mode = CursorMode::kStatic;
  return in;
}

TEST(TuiTextInput, WrapsGrowsAndScrollsByRows) {
  TextInput in = Wrapping(4);
  Press(in, {"ab"});
  EXPECT_EQ(in.Rows(), 1);
  EXPECT_EQ(StripEscapes(in.View()), "> ab  ");
  // A full row puts the caret's cell on the next row; wide characters do not split.
  Press(in, {"cd"});
  EXPECT_EQ(StripEscapes(in.View()), "> abcd\n      ");
  in.SetValue("ab你好世界");
  EXPECT_EQ(StripEscapes(in.View()), "> ab你\n  好世\n  界  ");
  EXPECT_EQ(in.CursorRow(), 2);
  // Past max_rows the rows scroll to keep the caret in view.
  Press(in, {"xyzw"});
  EXPECT_EQ(in.RowCount(), 4);
  EXPECT_EQ(in.Rows(), 3);
  EXPECT_EQ(StripEscapes(in.View()), "> 好世\n  界xy\n  zw  ");
  Press(in, {"home"});
  EXPECT_EQ(StripEscapes(in.View()), "> ab你\n  好世\n  界xy");
  EXPECT_EQ(in.Value(), "ab你好世界xyzw");
}

TEST(TuiTextInput, LineBreaksAndRowMoves) {
  TextInput in = Wrapping(6);
  Press(in, {"abc", "alt+enter", "de", "ctrl+j"});
  EXPECT_EQ(in.Value(), "abc\nde\n");
  EXPECT_EQ(StripEscapes(in.View()), "> abc   \n  de    \n        ");
  EXPECT_EQ(in.CursorRow(), 2);
  // Up and down keep the column as far as the row allows; past the edges they are not handled.
  Press(in, {"up"});
  EXPECT_EQ(in.CursorRow(), 1);
  EXPECT_EQ(in.Position(), 4);
  Press(in, {"right", "right", "up"});
  EXPECT_EQ(in.Position(), 2);
  Press(in, {"up"});
  EXPECT_EQ(in.Position(), 2);
  Press(in, {"down", "down"});
  EXPECT_EQ(in.CursorRow(), 2);
  EXPECT_EQ(in.Position(), 7);
  // A paste keeps its line breaks; a one-row input turns them into spaces.
  in.SetValue("");
  Press(in, {"x\r\ny"});
  EXPECT_EQ(in.Value(), "x\ny");
  TextInput one = Focused();
  Press(one, {"x\r\ny", "ctrl+j"});
  EXPECT_EQ(one.Value(), "x y");
  // The marker is on the caret's row, at its column.
  in.SetValue("abcdefgh");
  Press(in, {"left"});
  std::vector<std::string> rows = base::Split(in.View(), "\n");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].find(kCursorMarker), std::string::npos);
  size_t mark = rows[1].find(kCursorMarker);
  ASSERT_NE(mark, std::string::npos);
  EXPECT_EQ(StringWidth(StripEscapes(rows[1].substr(0, mark))), 3);
}

}  // namespace
}  // namespace zumira::term
