// What the chat screen shows and where its keys go: one value, in order of precedence.
#pragma once

namespace zumira::chat {

enum class screenMode {
  kGate,          // the login is checked, missing or waited for: the gate instead of the chat
  kPresetPicker,  // no model profile yet: the first-model picker under the input takes the keys
  kPay,           // the payment panel over the chat
  kResumePicker,  // "/resume": the saved conversations under the input
  kSearch,        // Ctrl+R: the input searches the prompt history
  kBusy,          // a request in flight: typing goes on, Enter queues, Esc cancels
  kModelPicker,   // "/model" typed: the profiles under the input
  kSlashPanel,    // "/" typed: the slash commands under the input
  kChat,          // the input and the transcript
};

}  // namespace zumira::chat
