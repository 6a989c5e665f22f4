// The first-model picker of the chat: with no model profile, a panel under the input offers the
// presets and the local servers that answered; the chosen one's model id (editable) and key
// (masked) are asked for in the panel, the profile and key are saved, and one small request says
// whether they work. The key lives only in the panel's masked input until it is saved to .env.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "chat/keymap.h"
#include "config/model_presets.h"
#include "model/model_check.h"
#include "model/preset_entries.h"
#include "term/msg.h"
#include "term/textinput.h"

namespace zumira::chat {

// The local servers found by the probe the picker started.
struct presetProbeMsg {
  std::vector<model::LocalServer> found;
};
// The check of a saved profile ended; gen tells the current check from a dropped one.
struct presetCheckMsg {
  uint64_t gen = 0;
  model::ModelCheck check;
};

class presetPicker {
 public:
  enum class Stage { kClosed, kList, kModel, kKey, kChecking, kResult };

  // Opens on the presets and returns the probe of the local servers (run in the background).
  term::Cmd Open(const base::Context& ctx);
  bool IsOpen() const { return stage_ != Stage::kClosed; }
  Stage stage() const { return stage_; }
  // True while one of the picker's inputs takes the typing.
  bool Editing() const { return stage_ == Stage::kModel || stage_ == Stage::kKey; }
  // The picker's own messages (the probe's and the check's answers); keys reach it through the
  // screen's mode.
  bool Wants(const term::Msg& msg) const;
  // The key hint of the stage, drawn from the picker's bindings.
  std::string Hint() const;

  // What an update did: the command to run, and the profile saved (its name) when one was.
  struct Outcome {
    term::Cmd cmd;
    std::optional<config::PresetSaved> saved;
    std::string name;
  };
  // config_path: where the profile goes; ctx: the check's parent context.
  Outcome Update(const term::Msg& msg, const std::string& config_path, const base::Context& ctx);
  // The panel under the input in at most maxLines lines.
  std::string View(int width, int maxLines) const;
  // Fits the fields to a panel of the width (the screen's layout sets it).
  void SetWidth(int width);

 private:
  enum class action { kPrev, kNext, kEnter, kBack };
  static const keyMap<action, Stage>& Keys();
  Outcome HandleKey(const term::KeyMsg& key, const std::string& config_path, const base::Context& ctx);
  void ToModel();
  void ToKey();
  Outcome Save(const std::string& config_path, const base::Context& ctx);
  const model::PresetEntry& Chosen() const { return entries_[static_cast<size_t>(sel_)]; }

  Stage stage_ = Stage::kClosed;
  bool probing_ = false;
  std::vector<model::PresetEntry> entries_;
  int sel_ = 0;
  int modelSel_ = 0;  // the local server's model ↑/↓ put into the input
  int fieldWidth_ = 40;
  term::TextInput modelIn_;
  term::TextInput keyIn_;
  std::string note_;  // an error or the check's answer
  bool checkOk_ = false;
  uint64_t checkGen_ = 0;
  base::CancelFunc cancelCheck_;
};

}  // namespace zumira::chat
