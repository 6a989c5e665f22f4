// The chat's lists under the input: the slash commands while "/" is typed and the model profiles
// while "/model" is (their rows follow the input, their keys fill it in or submit it), and the
// panel of the picker open (first model, saved conversations).
#include "base/strings.h"
#include "chat/screen.h"

namespace zumira::chat {

void chatScreen::syncLists() {
  const std::string v = ti.Value();
  modelRows_ = modelPickerMatches(v);
  // "/model" is the profiles' list alone, also when no profile matches.
  commandRows_ = modelPickerActive(v) ? std::vector<SlashCommand>{} : slashMatches(v);
  models_.SetRows(modelPickerRows(modelRows_));
  commands_.SetRows(slashPanelRows(commandRows_));
}

std::string chatScreen::panelView(int maxLines) const {
  switch (mode()) {
    case screenMode::kPresetPicker: return presets.View(width(), maxLines);
    case screenMode::kResumePicker: return resume_.View(width(), maxLines);
    case screenMode::kModelPicker: return models_.View(width(), maxLines);
    case screenMode::kSlashPanel: return commands_.View(width(), maxLines);
    case screenMode::kSearch:
      // A prompt found by the search shows the list it opens.
      if (turn_) return "";
      return models_.Count() > 0 ? models_.View(width(), maxLines) : commands_.View(width(), maxLines);
    default: return "";
  }
}

term::Cmd chatScreen::listKey(const term::KeyMsg& key) {
  const bool picker = mode() == screenMode::kModelPicker;
  listPicker& list = picker ? models_ : commands_;
  const bool historyKeyName = chatKeys().Match(key, screenMode::kChat) == chatAction::kHistory;
  // While ↑/↓ walk the prompt history, they go on walking it when an entry opens the commands.
  if (!picker && historyPos >= 0 && historyKeyName) return runKey(chatAction::kHistory, key);
  const std::string v = ti.Value();
  switch (list.Update(key)) {
    case listPicker::result::kMoved:
    case listPicker::result::kCancel: return {};
    case listPicker::result::kSubmit: return submit();
    case listPicker::result::kFill: {
      const size_t sel = static_cast<size_t>(list.Selected());
      ti.SetValue(picker ? applyModelToInput(v, modelRows_[sel].Name) : applySlashToInput(v, commandRows_[sel]));
      return ti.Blink();
    }
    case listPicker::result::kNone: break;
  }
  // A list of one row leaves ↑/↓ to the prompt history.
  if (historyKeyName) return runKey(chatAction::kHistory, key);
  return defaultPath(key);
}

}  // namespace zumira::chat
