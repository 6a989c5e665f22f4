// Input of the chat: the removal of mouse-report fragments
// that reach the input as typed text (a terminal that splits a report, a paste), and the prompt
// history (↑/↓ and the Ctrl+R search).
#include "base/sanitize.h"
#include "base/strings.h"
#include "chat/screen.h"
#include "term/key.h"

namespace zumira::chat {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of a fragment "[<n;n;nM" (or m) at s[i], 0 when there is none.
size_t MouseFragmentAt(std::string_view s, size_t i) {
  // The report is matched without its leading ESC: "[<0;12;7M" at i gives 9, the M included. Every
  // field needs at least one digit, and a report cut off before its M or m gives 0, so it stays in
  // the text.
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

// Removes one UTF-8 character: first its continuation bytes (10xxxxxx), then the lead byte. 中 (E4
// B8 AD) takes three pops, an ASCII letter one.
void DropLastChar(std::string& s) {
  while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
  if (!s.empty()) s.pop_back();
}

}  // namespace

// ESC goes first so that a whole mouse report becomes a fragment the second step can remove. Any
// other escape sequence loses only its ESC.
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
  if (!key || key->type != term::KeyType::kRunes) return false;
  const std::string& s = key->text;
  if (OnlyMouseFragments(s)) return true;
  if (s.find('\x1b') != std::string::npos) return true;
  std::string clean = sanitizeTextInput(s);
  return clean.empty() && clean != s;
}

// Created and loaded on first use; null as long as there is no config path to place the history
// file by.
promptHistory* chatScreen::promptStore() {
  if (!prompts && !resolvedCfgPath.empty()) {
    prompts = std::make_unique<promptHistory>(promptHistory::pathIn(configDir()));
    prompts->Load();
  }
  return prompts.get();
}

void chatScreen::rememberPrompt(const std::string& t) {
  historyPos = -1;
  historyDraft.clear();
  if (promptHistory* store = promptStore()) {
    // The prompt is sent all the same when the file cannot be written.
    (void)store->Add(t);
  }
}

// historyPos is an index into entries, or -1 while the user's own draft is shown; the draft counts
// as position n, just past the last entry. With 3 entries, Up from the draft gives 3 - 1 = 2, and
// Down from 2 gives 3, which brings the draft back.
bool chatScreen::recallPrompt(int delta) {
  promptHistory* store = promptStore();
  if (!store) return false;
  const auto& entries = store->Entries();
  const int n = static_cast<int>(entries.size());
  const int next = (historyPos < 0 ? n : historyPos) + delta;
  // Past either end nothing changes, and false lets the key go on to defaultPath.
  if (next < 0 || (historyPos < 0 && next >= n)) return false;
  if (next >= n) {
    historyPos = -1;
    ti.SetValue(historyDraft);
    return true;
  }
  // Saved only on leaving the draft, so further steps do not overwrite it with a recalled entry.
  if (historyPos < 0) historyDraft = ti.Value();
  historyPos = next;
  ti.SetValue(entries[static_cast<size_t>(next)]);
  return true;
}

bool chatScreen::historyKey(const term::KeyMsg& key) {
  if (key.alt || key.ctrl || key.shift) return false;
  if (key.type == term::KeyType::kUp && ti.CursorRow() == 0) return recallPrompt(-1);
  if (key.type == term::KeyType::kDown && ti.CursorRow() == ti.RowCount() - 1) return recallPrompt(1);
  return false;
}

void chatScreen::startSearch() {
  if (!promptStore()) return;
  searching = true;
  searchQuery.clear();
  searchHit = -1;
  searchSaved = ti.Value();
  ti.prompt = "历史搜索「」：";
}

// Returns nullopt when the key has only ended the search: handleKey then routes it again, and with
// searching now false it reaches another mode.
std::optional<term::Cmd> chatScreen::handleSearchKey(const term::KeyMsg& key) {
  // The store exists here: startSearch sets searching only after promptStore has given one.
  const auto& entries = promptStore()->Entries();
  const int n = static_cast<int>(entries.size());
  const std::string name = key.String();
  auto end = [&](const std::string& value) {
    searching = false;
    ti.prompt = "";
    ti.SetValue(value);
  };
  if (key.type == term::KeyType::kEsc || name == "ctrl+g") {
    end(searchSaved);
    return term::Cmd{};
  }
  // Enter only takes the line into the input; sending it needs another Enter.
  if ((key.type == term::KeyType::kEnter && !key.alt) || key.type == term::KeyType::kRight) {
    end(ti.Value());
    return term::Cmd{};
  }
  int found = searchHit;
  if (name == "ctrl+r") {
    found = findOlderEntry(entries, searchQuery, searchHit >= 0 ? searchHit : n);
  } else if (key.type == term::KeyType::kBackspace) {
    DropLastChar(searchQuery);
    found = findOlderEntry(entries, searchQuery, n);
  } else if (key.type == term::KeyType::kRunes && !key.alt) {
    searchQuery += sanitizeTextInput(base::StripControls(key.text));
    // A longer query may still match the entry found.
    found = findOlderEntry(entries, searchQuery, searchHit >= 0 ? searchHit + 1 : n);
  } else {
    // Any other key takes the line found and does what it does.
    end(ti.Value());
    return std::nullopt;
  }
  // A miss leaves the last hit and its line in place, so the next Ctrl+R goes on from there.
  if (found >= 0) {
    searchHit = found;
    ti.SetValue(entries[static_cast<size_t>(found)]);
  }
  ti.prompt = "历史搜索「" + searchQuery + "」" + (found >= 0 ? "：" : "（无匹配）：");
  return term::Cmd{};
}

}  // namespace zumira::chat
