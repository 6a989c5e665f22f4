// Input hygiene of the chat: which keys scroll the transcript, and the removal of mouse-report
// fragments that reach the input as typed text (a terminal that splits a report, a paste).
#include "base/strings.h"
#include "term/key.h"
#include "tui/chat_screen.h"

namespace zumira::tui {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of a fragment "[<n;n;nM" (or m) at s[i], 0 when there is none.
size_t MouseFragmentAt(std::string_view s, size_t i) {
  if (i + 1 >= s.size() || s[i] != '[' || s[i + 1] != '<') return 0;
  size_t j = i + 2;
  for (int field = 0; field < 3; ++field) {
    size_t start = j;
    while (j < s.size() && IsDigit(s[j])) ++j;
    if (j == start) return 0;
    if (field < 2) {
      if (j >= s.size() || s[j] != ';') return 0;
      ++j;
    }
  }
  if (j >= s.size() || (s[j] != 'M' && s[j] != 'm')) return 0;
  return j + 1 - i;
}

std::string RemoveMouseFragments(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (size_t n = MouseFragmentAt(s, i)) {
      i += n;
    } else {
      out += s[i++];
    }
  }
  return out;
}

bool OnlyMouseFragments(std::string_view s) {
  if (s.empty()) return false;
  for (size_t i = 0; i < s.size();) {
    size_t n = MouseFragmentAt(s, i);
    if (!n) return false;
    i += n;
  }
  return true;
}

}  // namespace

bool isChatViewportScrollKey(const term::KeyMsg& key) {
  switch (key.type) {
    case term::KeyType::Up:
    case term::KeyType::Down:
    case term::KeyType::PgUp:
    case term::KeyType::PgDown:
      return !key.alt && !key.ctrl && !key.shift;
    default: {
      std::string name = key.String();
      return name == "ctrl+u" || name == "ctrl+d";
    }
  }
}

std::string sanitizeTextInput(std::string_view text) {
  if (text.empty()) return "";
  std::string noEsc;
  noEsc.reserve(text.size());
  for (char c : text) {
    if (c != '\x1b') noEsc += c;
  }
  return RemoveMouseFragments(noEsc);
}

bool isOrphanedSgrMouseKeyLeak(const term::Msg& msg) {
  const auto* key = msg.As<term::KeyMsg>();
  if (!key || key->type != term::KeyType::Runes) return false;
  const std::string& s = key->text;
  if (OnlyMouseFragments(s)) return true;
  if (s.find('\x1b') != std::string::npos) return true;
  std::string clean = sanitizeTextInput(s);
  return clean.empty() && clean != s;
}

}  // namespace zumira::tui
