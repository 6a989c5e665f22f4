// The picker of saved conversations that /resume opens under the input: the newest ones (time,
// first prompt, orders), ↑/↓ to choose, Enter to go on with one, Esc to close.
#include "base/strings.h"
#include "chat/screen.h"
#include "model/conversation_store.h"

namespace zumira::chat {

namespace {

constexpr size_t kPickerListed = 10;
constexpr size_t kPickerPromptChars = 24;

}  // namespace

keyMap<listPicker::action> resumeKeys() {
  using A = listPicker::action;
  return keyMap<A>({
      {{"up"}, A::kPrev, "↑↓", "选择"},
      {{"down"}, A::kNext},
      {{"enter"}, A::kSubmit, "Enter", "继续该对话"},
      {{"esc"}, A::kCancel, "Esc", "关闭"},
  });
}

bool chatScreen::openResumePicker() {
  // Lines queued behind /resume go on at once (one may start a turn): they get the text list.
  if (busy() || !queued.empty()) return false;
  model::ConversationList list = model::ListConversations(conversationsDir());
  // The files skipped are named on the error line while the picker is open.
  errLine = base::JoinStrings(list.problems, "\n");
  if (list.items.empty()) return false;
  if (list.items.size() > kPickerListed) list.items.resize(kPickerListed);
  std::vector<std::string> rows;
  for (const auto& c : list.items) rows.push_back(model::ConversationLabel(c, kPickerPromptChars));
  resumeItems_ = std::move(list.items);
  resume_.SetRows(std::move(rows));
  resume_.Select(0);
  return true;
}

void chatScreen::closeResumePicker() {
  resume_.SetRows({});
  resumeItems_.clear();
}

term::Cmd chatScreen::resumeKey(const term::KeyMsg& key) {
  switch (resume_.Update(key)) {
    case listPicker::result::kCancel:
      closeResumePicker();
      errLine.clear();
      break;
    case listPicker::result::kSubmit: {
      model::Conversation chosen = std::move(resumeItems_[static_cast<size_t>(resume_.Selected())]);
      closeResumePicker();
      resumeConversation(chosen);
      payPanel_ = false;
      errLine.clear();
      refreshTranscript(true);
      break;
    }
    default: break;  // typing waits until the picker is closed
  }
  return {};
}

}  // namespace zumira::chat
