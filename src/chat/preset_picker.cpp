/*
 * Leads the user from a list of model services through model id and key to a saved profile and a
 * check of it. Update takes the answers of the background commands first and gives keys to
 * HandleKey, which reads them by stage. The commands made by Open and Save work on their own
 * copies and touch no member; their results come back as messages. presetUpdate then applies a
 * saved profile to the chat and settles which input has the focus.
 */
#include "chat/preset_picker.h"

#include <algorithm>

#include "base/sanitize.h"
#include "base/strings.h"
#include "chat/list_picker.h"
#include "chat/screen.h"
#include "model/local_models.h"

namespace zumira::chat {

namespace {

constexpr int kFieldWidth = 40;  // cells of a field's text where the panel is wide enough
// A Chinese character takes two cells, so the first prompt is 4 + 5 = 9 wide, as is the second.
// SetWidth subtracts this, so a changed prompt needs a changed number.
constexpr int kPromptCells = 9;  // "模型 ID: ", "API Key: "

// Replaces the whole input, so text, mask and limit from an earlier visit are gone; callers set
// value, mask and focus after this call.
void SetUpField(term::TextInput& in, const char* prompt, int width) {
  in = term::TextInput();
  in.prompt = prompt;
  in.width = width;
  in.cursor_mode = term::CursorMode::kStatic;
}

}  // namespace

term::Cmd presetPicker::Open(const base::Context& ctx) {
  const config::ModelPresets& presets = config::BuiltinModelPresets();
  entries_ = model::PresetEntries(presets, {});
  // Without entries the picker stays closed, which keeps Chosen from indexing an empty list.
  stage_ = entries_.empty() ? Stage::kClosed : Stage::kList;
  sel_ = 0;
  note_.clear();
  if (!IsOpen() || presets.local.empty()) return {};
  probing_ = true;
  return [ctx, local = presets.local]() -> term::Msg { return presetProbeMsg{model::ProbeLocalServers(ctx, local)}; };
}

// The text gets between 8 and 40 cells: a width of 80 leaves 68 and is capped at 40, 30 gives 18,
// and 15 would leave 3 and is raised to 8.
void presetPicker::SetWidth(int width) {
  // The row: the list's indent, the prompt, the text and the caret.
  fieldWidth_ = std::clamp(width - 2 - kPromptCells - 1, 8, kFieldWidth);
  modelIn_.width = keyIn_.width = fieldWidth_;
}

bool presetPicker::Wants(const term::Msg& msg) const { return msg.Is<presetProbeMsg>() || msg.Is<presetCheckMsg>(); }

// Each stage's keys; ↑↓ in the model stage put a local server's models into the input (a row says
// so), Enter goes a step on and Esc a step back.
const keyMap<presetPicker::action, presetPicker::Stage>& presetPicker::Keys() {
  using A = action;
  using S = Stage;
  static const keyMap<A, S> keys({
      {{"up"}, A::kPrev, "↑↓", "选择", {S::kList}},
      {{"up"}, A::kPrev, "", "", {S::kModel}},
      {{"down"}, A::kNext, "", "", {S::kList, S::kModel}},
      {{"enter"}, A::kEnter, "Enter", "确定", {S::kList}},
      {{"enter"}, A::kEnter, "Enter", "下一步", {S::kModel}},
      {{"enter"}, A::kEnter, "Enter", "保存并检查", {S::kKey}},
      {{"esc"}, A::kBack, "Esc", "跳过", {S::kList}},
      {{"esc"}, A::kBack, "Esc", "返回列表", {S::kModel}},
      {{"esc"}, A::kBack, "Esc", "返回", {S::kKey}},
      {{"esc"}, A::kBack, "Esc", "关闭", {S::kChecking}},
      {{"enter", "esc"}, A::kBack, "Enter 或 Esc", "关闭", {S::kResult}},
  });
  return keys;
}

std::string presetPicker::Hint() const { return Keys().Hint(stage_); }

presetPicker::Outcome presetPicker::Update(const term::Msg& msg, const std::string& config_path,
                                           const base::Context& ctx) {
  if (const auto* probe = msg.As<presetProbeMsg>()) {
    // Cleared even when the picker was closed in the meantime, since the probe is over either way.
    probing_ = false;
    // The list grows by the local servers; the selection stays where it was.
    if (IsOpen()) entries_ = model::PresetEntries(config::BuiltinModelPresets(), probe->found);
    return {};
  }
  if (const auto* done = msg.As<presetCheckMsg>()) {
    // An answer counts only while its own check is awaited. If check 1 was closed with Esc and
    // check 2 is running, an answer with gen 1 does not equal checkGen_ 2 and is dropped.
    if (stage_ != Stage::kChecking || done->gen != checkGen_) return {};
    cancelCheck_ = nullptr;
    checkOk_ = done->check.ok;
    note_ = done->check.text;
    stage_ = Stage::kResult;
    return {};
  }
  if (const auto* key = msg.As<term::KeyMsg>()) return HandleKey(*key, config_path, ctx);
  return {};
}

// Also the way back from the key stage; the id then starts again from the entry's own, not from
// what was typed.
void presetPicker::ToModel() {
  stage_ = Stage::kModel;
  note_.clear();
  SetUpField(modelIn_, "模型 ID: ", fieldWidth_);
  modelIn_.SetValue(Chosen().model);
  modelSel_ = 0;
  (void)modelIn_.Focus();
}

void presetPicker::ToKey() {
  stage_ = Stage::kKey;
  note_.clear();
  SetUpField(keyIn_, "API Key: ", fieldWidth_);
  // Set after SetUpField, which would wipe the mask, and before any key can reach the input.
  keyIn_.echo_mask = "*";
  keyIn_.char_limit = 4096;
  (void)keyIn_.Focus();
}

presetPicker::Outcome presetPicker::HandleKey(const term::KeyMsg& key, const std::string& config_path,
                                              const base::Context& ctx) {
  // With no match the optional equals none of the actions, so esc and enter are false, delta is 0,
  // and in the two editing stages the key goes on to the input as typing.
  const std::optional<action> a = Keys().Match(key, stage_);
  const bool esc = a == action::kBack;
  const bool enter = a == action::kEnter;
  const int delta = a == action::kPrev ? -1 : a == action::kNext ? 1 : 0;
  switch (stage_) {
    case Stage::kClosed: return {};
    case Stage::kList: {
      const int n = static_cast<int>(entries_.size());
      // Wraps both ways. The remainder of a negative number is negative in C++, hence the added n:
      // with 3 entries, up from 0 gives (-1 % 3 + 3) % 3 = 2.
      if (delta != 0) sel_ = ((sel_ + delta) % n + n) % n;
      if (enter) ToModel();
      if (esc) stage_ = Stage::kClosed;
      return {};
    }
    case Stage::kModel: {
      const auto& models = Chosen().models;
      // For an entry without a model list, ↑↓ fall through to the input like other keys.
      if (delta != 0 && !models.empty()) {
        const int n = static_cast<int>(models.size());
        modelSel_ = ((modelSel_ + delta) % n + n) % n;
        modelIn_.SetValue(models[static_cast<size_t>(modelSel_)]);
        return {};
      }
      if (esc) {
        stage_ = Stage::kList;
        return {};
      }
      if (enter) {
        if (base::IsBlank(modelIn_.Value())) {
          note_ = "请输入模型 ID";
        } else {
          ToKey();
        }
        return {};
      }
      return {modelIn_.Update(key), std::nullopt, ""};
    }
    case Stage::kKey:
      if (esc) {
        keyIn_.Reset();
        ToModel();
        return {};
      }
      if (enter) return Save(config_path, ctx);
      return {keyIn_.Update(key), std::nullopt, ""};
    case Stage::kChecking:
      // Esc leaves the check to itself; the profile is saved already.
      if (esc) {
        // Asks the running check to stop; an answer that still arrives finds the stage closed and
        // is ignored in Update.
        if (cancelCheck_) cancelCheck_();
        cancelCheck_ = nullptr;
        stage_ = Stage::kClosed;
      }
      return {};
    case Stage::kResult:
      // Enter is bound to kBack in this stage as well, so esc covers both keys.
      if (esc) stage_ = Stage::kClosed;
      return {};
  }
  return {};
}

// Saved on the screen's own thread (the key is set in this process's environment as it is
// written); only the check runs in the background.
presetPicker::Outcome presetPicker::Save(const std::string& config_path, const base::Context& ctx) {
  const model::PresetEntry& e = Chosen();
  config::PresetChoice choice = model::ChoiceFor(e, modelIn_.Value(), keyIn_.Value());
  // Tests the key ChoiceFor returned rather than the typed text, as the panel tells users of a
  // local server that Enter alone will do. On an empty key the stage stays, so the user can type
  // one.
  if (choice.api_key.empty()) {
    note_ = "请输入 API Key";
    return {};
  }
  auto saved = config::SavePresetProfile(config_path, choice);
  // Emptied whether or not the save worked, so the key does not linger in the input; the check
  // uses the copy in choice.
  keyIn_.Reset();
  if (!saved) {
    note_ = "保存失败: " + saved.error().message();
    stage_ = Stage::kResult;
    checkOk_ = false;
    return {};
  }
  stage_ = Stage::kChecking;
  note_.clear();
  // A child of the caller's context, so the check can be cancelled alone through cancelCheck_.
  auto [check_ctx, cancel] = base::Context::WithCancel(ctx);
  cancelCheck_ = cancel;
  // Raised before the command copies it, so this check's answer matches and those of earlier
  // checks no longer do.
  const uint64_t gen = ++checkGen_;
  term::Cmd check = [check_ctx, gen, url = choice.base_url, model = choice.model, key = choice.api_key]() -> term::Msg {
    return presetCheckMsg{gen, model::CheckModelAccess(check_ctx, url, model, key)};
  };
  return {std::move(check), *saved, choice.name};
}

std::string presetPicker::View(int width, int maxLines) const {
  if (!IsOpen()) return "";
  if (stage_ == Stage::kList) {
    std::vector<std::string> rows;
    for (const auto& e : entries_) rows.push_back(base::StripControls(model::PresetEntryLine(e)));
    const char* title =
        probing_ ? "选择模型服务（尚未配置模型；正在查找本机模型服务…）" : "选择模型服务（尚未配置模型）";
    return listPanel(title, rows, sel_, Hint(), width, maxLines);
  }
  const model::PresetEntry& e = Chosen();
  std::string title = base::StripControls(e.name + " · " + e.base_url);
  std::vector<std::string> rows;
  switch (stage_) {
    case Stage::kModel:
      rows.push_back(modelIn_.View());
      if (!e.models.empty()) rows.push_back("↑↓ 换用本机模型（共 " + std::to_string(e.models.size()) + " 个）");
      break;
    case Stage::kKey:
      rows.push_back(base::StripControls("模型 ID: " + modelIn_.Value()));
      rows.push_back(keyIn_.View());
      rows.push_back(base::StripControls(e.local ? "本机服务可直接回车；密钥存入 .env 的 " + e.api_key_env
                                                 : "密钥存入 .env 的 " + e.api_key_env + "，不会显示"));
      break;
    case Stage::kChecking: rows.push_back("已保存，正在检查密钥和模型…"); break;
    default: break;
  }
  if (!note_.empty()) rows.push_back(base::StripControls(note_));
  return listPanel(title, rows, -1, Hint(), width, maxLines);
}

// The screen's side: the picker takes the keys while it is open; a saved profile becomes the
// chat's configuration and, when it is the active one, the chat's model.
term::Cmd chatScreen::presetUpdate(const term::Msg& msg) {
  presetPicker::Outcome out = presets.Update(msg, resolvedCfgPath, baseCtx);
  if (out.saved && cfg) {
    // Read back from the file so that the chat runs on what was written; if loading fails, the old
    // configuration stays.
    if (auto fresh = config::Load(resolvedCfgPath)) *cfg = std::move(*fresh);
    if (out.saved->active) activeModel = out.name;
    (void)rebuildSystem();
    syncConfigErrLine();
  }
  // Looked at after each update, because a key may have moved the picker into or out of a typing
  // stage; the chat's input gives up the focus while the picker's field has it.
  if (presets.Editing()) {
    ti.Blur();
  } else if (!ti.Focused()) {
    (void)ti.Focus();
  }
  // A member of a local is not moved implicitly on return, so without the move the command would
  // be copied.
  return std::move(out.cmd);
}

}  // namespace zumira::chat
