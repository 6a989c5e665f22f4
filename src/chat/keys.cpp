// The chat's keys: its keymap by mode, and a key routed to the keymap, then to the part the mode
// gives it to (the gate, a picker, the search, the list under the input, the input).
#include "base/strings.h"
#include "chat/screen.h"

namespace zumira::chat {

namespace {

keyMap<chatAction> ChatKeyMap() {
  using M = screenMode;
  using A = chatAction;
  const std::vector<M> typing{M::kBusy, M::kModelPicker, M::kSlashPanel, M::kChat};
  const std::vector<std::string> enter{"enter", "ctrl+enter", "shift+enter"};  // Alt+Enter: a line break
  return keyMap<A>({
      {{"ctrl+c"}, A::kInterrupt, "Ctrl+C", "again to exit."},  // the hint after a first press
      {{"ctrl+z"},
       A::kSuspend,
       "",
       "",
       {M::kGate, M::kPresetPicker, M::kResumePicker, M::kSearch, M::kBusy, M::kModelPicker, M::kSlashPanel, M::kChat}},
      {{"ctrl+r"}, A::kSearch, "", "", typing},
      {{"esc"}, A::kCancelTurn, "Esc", "取消", {M::kBusy}},
      {enter, A::kQueue, "", "", {M::kBusy}},
      {enter, A::kSubmit, "", "", {M::kChat}},
      // The transcript scrolls with these wherever the input takes keys: Ctrl+U and Ctrl+D are
      // not the input's here.
      {{"pgup", "pgdown", "ctrl+u", "ctrl+d"}, A::kScroll, "", "", typing},
      {{"up", "down"}, A::kHistory, "", "", {M::kBusy, M::kChat}},
      {{"esc"}, A::kClosePay, "Esc", "返回对话", {M::kPay}},
      {{"enter", "q"}, A::kClosePay, "", "", {M::kPay}},
  });
}

}  // namespace

const keyMap<chatAction>& chatKeys() {
  static const keyMap<chatAction> keys = ChatKeyMap();
  return keys;
}

term::Cmd chatScreen::handleKey(const term::KeyMsg& key) {
  syncLists();
  const screenMode m = mode();
  if (auto action = chatKeys().Match(key, m)) return runKey(*action, key);
  switch (m) {
    case screenMode::kGate: return handleAuthGateKey(key);
    case screenMode::kPresetPicker: return presetUpdate(key);
    case screenMode::kPay: return {};
    case screenMode::kResumePicker: return resumeKey(key);
    case screenMode::kSearch:
      if (auto cmd = handleSearchKey(key)) return std::move(*cmd);
      return handleKey(key);  // the search ended: the key does what it does
    case screenMode::kModelPicker:
    case screenMode::kSlashPanel: return listKey(key);
    case screenMode::kBusy:
    case screenMode::kChat: return defaultPath(key);
  }
  return {};
}

term::Cmd chatScreen::runKey(chatAction action, const term::KeyMsg& key) {
  switch (action) {
    case chatAction::kInterrupt:
      if (mode() == screenMode::kResumePicker) closeResumePicker();
      if (searching) {
        term::KeyMsg esc;
        esc.type = term::KeyType::kEsc;
        handleSearchKey(esc);
      }
      return handleCtrlC();
    case chatAction::kSuspend: return term::Suspend();
    case chatAction::kSearch: startSearch(); return {};
    case chatAction::kCancelTurn:
      cancelRequest();
      if (!history.empty()) history.pop_back();
      queued.clear();
      errLine = "已取消本次请求";
      return {};
    case chatAction::kQueue:
      // The line waits for the turn's end, unless its command may run during a turn; scrolling and
      // typing go on.
      if (std::string t = base::Trim(ti.Value()); !t.empty()) {
        rememberPrompt(t);
        if (const SlashCommand* cmd = slash::FindSlashCommand(t); cmd && cmd->during_turn) {
          ti.Reset();
          return submitText(std::move(t));
        }
        queued.push_back(t);
        ti.Reset();
        scrollToEnd();
      }
      return {};
    case chatAction::kSubmit: return submit();
    case chatAction::kScroll: return vp.Update(key);
    case chatAction::kHistory:
      if (historyKey(key)) return {};
      return defaultPath(key);
    case chatAction::kClosePay: payPanel_ = false; return {};
  }
  return {};
}

screenMode chatScreen::mode() const {
  if (inAuthFlow()) return screenMode::kGate;
  if (presets.IsOpen()) return screenMode::kPresetPicker;
  if (payPanel_) return screenMode::kPay;
  if (resume_.Count() > 0) return screenMode::kResumePicker;
  if (searching) return screenMode::kSearch;
  if (turn_) return screenMode::kBusy;
  if (models_.Count() > 0) return screenMode::kModelPicker;
  if (commands_.Count() > 0) return screenMode::kSlashPanel;
  return screenMode::kChat;
}

}  // namespace zumira::chat
