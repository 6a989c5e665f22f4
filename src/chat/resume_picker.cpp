// The picker of saved conversations that /resume opens under the input: the newest ones (time,
// first prompt, orders), ↑/↓ to choose, Enter to go on with one, Esc to close.
#include <algorithm>

#include "base/format.h"
#include "base/strings.h"
#include "chat/screen.h"
#include "model/conversation_store.h"

namespace zumira::chat {

namespace {

constexpr size_t kPickerListed = 10;
constexpr int kPickerRows = 8;  // rows of the panel; the window follows the selection
constexpr size_t kPickerPromptChars = 24;

}  // namespace

bool chatScreen::openResumePicker() {
  // Lines queued behind /resume go on at once (one may start a turn): they get the text list.
  if (busy || !queued.empty()) return false;
  model::ConversationList list = model::ListConversations(conversationsDir());
  // The files skipped are named on the error line while the picker is open.
  errLine = base::JoinStrings(list.problems, "\n");
  if (list.items.empty()) return false;
  if (list.items.size() > kPickerListed) list.items.resize(kPickerListed);
  resumePick = resumePicker{std::move(list.items), 0};
  return true;
}

term::Cmd chatScreen::handleResumePickerKey(const term::KeyMsg& key) {
  if (key.String() == "ctrl+c") {
    resumePick.reset();
    return handleCtrlC();
  }
  const int n = static_cast<int>(resumePick->items.size());
  switch (key.type) {
    case term::KeyType::Up:
      resumePick->sel = std::max(resumePick->sel - 1, 0);
      break;
    case term::KeyType::Down:
      resumePick->sel = std::min(resumePick->sel + 1, n - 1);
      break;
    case term::KeyType::Esc:
      resumePick.reset();
      errLine.clear();
      break;
    case term::KeyType::Enter: {
      model::Conversation chosen = std::move(resumePick->items[static_cast<size_t>(resumePick->sel)]);
      resumePick.reset();
      resumeConversation(chosen);
      payPanel = false;
      errLine.clear();
      refreshTranscript(true);
      break;
    }
    default:
      break;
  }
  return {};
}

std::string chatScreen::resumePickerView() const {
  if (!resumePick) return "";
  const auto& items = resumePick->items;
  const int n = static_cast<int>(items.size());
  const int sel = resumePick->sel;
  const int first = std::clamp(sel - kPickerRows + 1, 0, std::max(n - kPickerRows, 0));
  std::vector<std::string> rows;
  for (int i = first; i < n && i < first + kPickerRows; ++i) {
    rows.push_back(model::ConversationLabel(items[static_cast<size_t>(i)], kPickerPromptChars));
  }
  std::string hint = base::Format("%d/%d · ↑↓ 选择 · Enter 继续该对话 · Esc 关闭", sel + 1, n);
  return suggestionPanel("最近的对话", rows, sel - first, hint.c_str(), width());
}

}  // namespace zumira::chat
