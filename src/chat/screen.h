// The full-screen chat: the chat state record extended by the screen (viewport, input line, the
// request in flight, size, update status) and its components (the login gate, the lists under the
// input) as a model of the terminal program loop. Its mode (mode.h) says what is shown and where
// keys go; its keymap (keys.cpp) binds them. Update and its helpers live in update.cpp, the
// drawing in view.cpp, the components, the pay panel and the welcome guide in files of their own.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "chat/keymap.h"
#include "chat/list_picker.h"
#include "chat/login_gate.h"
#include "chat/mode.h"
#include "chat/preset_picker.h"
#include "chat/prompt_history.h"
#include "session/chat_model.h"
#include "slash/commands.h"
#include "slash/slash.h"
#include "term/key.h"
#include "term/layout.h"
#include "term/program.h"
#include "term/style.h"
#include "term/textinput.h"
#include "term/viewport.h"
#include "updater/status.h"

namespace zumira::chat {

using session::AuthState;
using session::chatModel;
using session::doneMsg;

// The spinner timer's message; a tick of an earlier request ends that request's timer chain.
struct tickUIMsg {
  uint64_t gen = 0;
};
// The token check's outcome; gen tells a current check from an older one.
struct zumiraTokenMsg {
  std::optional<base::Error> err;
  uint64_t gen = 0;
};
// The update check's outcome.
struct remoteVerMsg {
  std::shared_ptr<const updater::Result> res;
  std::optional<base::Error> err;
};
// Opening a link in the browser ended.
struct browserOpenMsg {
  std::optional<base::Error> err;
};
// SIGINT, routed through the double-press rule.
struct ctrlCInterruptMsg {};
// A background request ended: its generation (requests cancelled or replaced are ignored), the
// doneMsg it produced, and for a chat turn the order registry it worked on.
struct requestDoneMsg {
  uint64_t gen = 0;
  term::Msg done;
  std::shared_ptr<model::OrderRegistry> orders;
  size_t ordersBefore = 0;  // orders the registry held when the turn started
};

// Fields a running request writes from its own thread; shared so that a request outliving the
// screen never writes freed memory. The reasoning of one model request grows by appending; a new
// request's reasoning starts a new epoch.
struct busyShared {
  std::shared_mutex mu;
  std::string detail;
  std::string reasoning;
  uint64_t reasoningEpoch = 0;
  bool reasoningRestart = true;  // the next reasoning text begins a new model request

  // The engine's callbacks: progress, and the reasoning so far of the model request in flight.
  void Progress(std::string_view s);
  void Reasoning(std::string_view sofar);
};

// The request in flight: its generation (answers of requests cancelled or replaced are ignored),
// how to cancel it, what it reports from its thread (progress, reasoning) and the spinner's frame.
struct turnInFlight {
  uint64_t gen = 0;
  base::CancelFunc cancel;
  std::shared_ptr<busyShared> shared = std::make_shared<busyShared>();
  uint32_t spin = 0;
};

// A transcript line of reasoning, and a reply's whole reasoning as lines ("推理 ·", the text broken
// to the width, an empty line; nothing when it is blank).
std::string reasoningLine(const term::Box& style, std::string_view line);
void appendReasoningLines(std::vector<std::string>& out, std::string_view reasoning, int width, const term::Box& style);

// The reasoning of the turn in flight broken into screen lines as it streams in: only the text
// after the last finished line is broken again when more arrives, so a long stream costs its
// length once.
class liveReasoning {
 public:
  using Lines = std::shared_ptr<std::vector<std::string>>;
  // Takes what the request added since the last call (or all of it in a new epoch).
  void Pull(busyShared& shared, int width, const term::Box& style);
  void Reset();
  // "推理 ·" with the finished lines, and the unfinished line; both empty while the text is blank.
  const Lines& Finished() const { return done_; }
  const Lines& Open() const { return open_lines_; }

 private:
  void Break(const term::Box& style);
  uint64_t epoch_ = ~uint64_t{0};
  size_t taken_ = 0;
  std::string text_;     // the reasoning so far, controls removed, leading blanks dropped
  std::string partial_;  // the start of a UTF-8 character cut by a chunk
  size_t open_ = 0;      // where the unfinished line starts in text_
  int width_ = 0;
  Lines done_ = std::make_shared<std::vector<std::string>>();
  Lines open_lines_ = std::make_shared<std::vector<std::string>>();
};

// One suggestion of the model picker.
struct modelPickerEntry {
  std::string Name;
  bool Active = false;
};

// The slash commands, their matching and completion: slash/commands.h.
using slash::applySlashToInput;
using slash::entryMatchesQuery;
using slash::SlashCommand;
std::string applyModelToInput(std::string_view input, std::string_view name);
bool modelPickerActive(std::string_view input);
std::string modelPickerQuery(std::string_view input);
bool modelEntryMatchesQuery(std::string_view name, std::string_view query, const config::ModelCfg& profile);
// The rows of the two lists under the input as they are drawn.
std::vector<std::string> slashPanelRows(const std::vector<SlashCommand>& matches);
std::vector<std::string> modelPickerRows(const std::vector<modelPickerEntry>& matches);

// Input hygiene.
std::string sanitizeTextInput(std::string_view text);
bool isOrphanedSgrMouseKeyLeak(const term::Msg& msg);

// The logo, built once.
const std::vector<std::string>& getLogoLines();

// Where the chat's transcript caches one message's rendering.
struct renderedMsg {
  std::string role, content, reasoning;
  int width = 0;
  std::shared_ptr<const std::vector<std::string>> lines;
};

// The times the double-press rule works with.
inline constexpr std::chrono::milliseconds kCtrlCIgnore{200};
inline constexpr std::chrono::milliseconds kCtrlCExitWindow{2000};
inline constexpr std::chrono::milliseconds kSpinnerInterval{80};
// The input box grows with its text to this many rows, then scrolls.
inline constexpr int kInputMaxRows = 5;

// What the chat's own keys do (the gate and the lists under the input have theirs).
enum class chatAction { kInterrupt, kSuspend, kSearch, kCancelTurn, kQueue, kSubmit, kScroll, kHistory, kClosePay };
const keyMap<chatAction>& chatKeys();
// The keys of the picker of saved conversations: ↑↓ choose, Enter resumes, Esc closes.
keyMap<listPicker::action> resumeKeys();

class chatScreen : public chatModel, public term::Model {
 public:
  using Clock = std::chrono::steady_clock;

  // Screen state.
  term::Viewport vp{72, 18};
  term::TextInput ti;
  bool updateCheckPending = false;
  bool updateStatusReady = false;
  updater::UIStatus updateStatus;
  std::string footerCwd;
  std::string footerBranch;
  std::optional<Clock::time_point> lastInterruptAt;
  term::Style titleSt, userTag, botTag, accent;
  term::Box inputBar, bgFull, bodyPad, reasoningSt;

  // The run's own context; runCtx is a child of it for each request.
  base::Context baseCtx;
  // Messages entered while a turn runs, sent one by one when it ends (Esc drops them).
  std::vector<std::string> queued;
  // Prompt history: the store (read at its first use), the entry ↑/↓ stand on (-1: the line being
  // written, kept in historyDraft), and the Ctrl+R search (its query, the entry found, the line
  // it gives back when cancelled).
  std::unique_ptr<promptHistory> prompts;
  int historyPos = -1;
  std::string historyDraft;
  bool searching = false;
  std::string searchQuery;
  int searchHit = -1;
  std::string searchSaved;
  // The first-model picker, open while no model profile exists (preset_picker.cpp).
  presetPicker presets;
  // Now, replaceable for tests of the double-press rule.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  // Opens a URL; replaceable for tests.
  std::function<base::Status(const std::string&)> openURL;

  // term::Model. View draws the state (Frame); Update lays out what View and the click test need.
  term::Cmd Init() override;
  term::Cmd Update(const term::Msg& msg) override;
  term::Frame View() override { return Draw(); }
  term::Frame Draw() const;

  // What the screen shows and where keys go.
  screenMode mode() const;
  int width() const { return w_ > 0 ? w_ : 80; }
  int height() const { return h_ > 0 ? h_ : 24; }

  // Events.
  term::Cmd handleKey(const term::KeyMsg& key);
  term::Cmd handleMouse(const term::MouseMsg& mouse);
  term::Cmd handleCtrlC();
  term::Cmd dispatch(const term::Msg& msg);
  term::Cmd submit();
  term::Cmd submitText(std::string t);
  // The first-model picker's messages and keys (preset_picker.cpp).
  term::Cmd presetUpdate(const term::Msg& msg);
  // Prompt history: the store (null without a configuration directory), a sent prompt kept,
  // ↑/↓ (delta -1 older, +1 newer; false when there is nothing to move to), Ctrl+R.
  promptHistory* promptStore();
  void rememberPrompt(const std::string& t);
  bool recallPrompt(int delta);
  // ↑ with the caret on the input's first row, ↓ on its last: the history moves (true).
  bool historyKey(const term::KeyMsg& key);
  void startSearch();
  // A key while searching; nullopt when the search ended and the key goes on as usual.
  std::optional<term::Cmd> handleSearchKey(const term::KeyMsg& key);
  term::Cmd complete(const doneMsg& done, std::string note = "");
  term::Cmd defaultPath(const term::Msg& msg);
  term::Cmd cancelRequest();
  term::Cmd ask();
  term::Cmd busyTick() const;
  term::Cmd updateCheckCmd() const;
  // Takes over the orders a request reports; for a turn that ended without a reply, the line that
  // says what it did to orders ("" when nothing).
  std::string applyRequestDone(const requestDoneMsg& msg);
  // Makes the context (runCtx) and the progress record of the next request; the slash commands
  // capture them before the request starts.
  void prepareRequestCtx();
  // Starts the request prepared (or a new one) with a status text; returns its generation.
  uint64_t beginRequest(std::string_view detail);
  void endRequest();
  bool busy() const { return turn_.has_value(); }
  // The generation of the request in flight, 0 when none.
  uint64_t turnGen() const { return turn_ ? turn_->gen : 0; }
  // What the request in flight reports (its engine callbacks write there); null when none.
  std::shared_ptr<busyShared> turnProgress() const { return turn_ ? turn_->shared : nullptr; }
  term::Cmd tagged(term::Cmd cmd, uint64_t gen) const;

  // The lists under the input: the slash commands and the model profiles an input offers, and the
  // panel drawn under the input now in at most maxLines lines ("" when none).
  std::vector<SlashCommand> slashMatches(std::string_view input) const;
  std::vector<modelPickerEntry> modelPickerMatches(std::string_view input) const;
  std::string panelView(int maxLines = kPanelMaxLines) const;
  // The picker of saved conversations (resume_picker.cpp): opened by /resume (false when there is
  // none to pick or lines wait in the queue).
  bool openResumePicker();

  // Login gate.
  bool inAuthFlow() const { return authState == AuthState::kChecking || authState == AuthState::kNotLoggedIn; }
  term::Cmd verifyZumiraTokenCmd() const;
  void applyTokenMsg(const zumiraTokenMsg& msg);
  std::string authFlowView() const;
  std::string authGateBodyView() const;
  std::string brandAuthLine() const;

  // Layout and transcript. layoutScreen runs after every message: it sizes the input and the
  // transcript, fills the transcript's blocks, and keeps the view's anchor (at the bottom it stays
  // there; scrolled up, the first visible block stays first); View only draws.
  void layoutScreen();
  void scrollToEnd() { toEnd_ = true; }
  int transcriptWidth() const { return std::max(width() - 4, 20); }
  std::string mainView() const;
  std::string payPanelView() const;
  // After a reply: shows its payment block whole, scrolled to it or in the panel.
  void revealPayBlock(const model::Msg& reply);
  term::Cmd handlePayCommand();
  // Sends the first queued message, if any.
  term::Cmd sendQueued();
  // One line for the orders a turn that did not finish created or cancelled ("" when none).
  static std::string unfinishedOrdersNote(const model::OrderRegistry& before, const model::OrderRegistry& after);
  std::string transcriptText();  // the transcript as one text (the viewport holds it as blocks)
  // One message as the transcript shows it, with the empty line after it.
  std::string messageText(const model::Msg& m, int width) const;
  // The body of reply i: a direct order-service answer drawn for people, else formatDisplayContent.
  std::string replyBody(size_t i, int width) const;
  void refreshTranscript(bool toBottom) {
    if (toBottom) scrollToEnd();
  }
  std::string formatAssistantMessage(std::string_view role, std::string_view content, std::string_view reasoning,
                                     int width) const;
  std::string headerBrandRow() const;
  std::string renderBrandBlock(const std::string& authLine) const;
  std::string updateHintView() const;
  void applyRemoteVerMsg(const updater::Result* res, const base::Error* err);
  std::string footerLine() const;
  std::string busyTail() const;  // the spinner line and the queued messages
  std::string footerView() const;
  bool welcomeLinkShown() const;

  // Welcome guide.
  std::vector<std::string> welcomeGuideLines(int width) const;
  std::string welcomeGuideView() const;
  int welcomeGuidePrefixHeight(int entries) const;
  int welcomeGuideLineIndexForRow(int row) const;
  std::string welcomeLinkURLAt(int x, int y) const;
  // The line of the transcript (the top block) that holds the link, -1 when none.
  int welcomeLinkLine(std::string* label) const;

 private:
  int w_ = 0, h_ = 0;
  // The request in flight, and the one made for a request that has not started.
  std::optional<turnInFlight> turn_;
  std::optional<turnInFlight> prepared_;
  uint64_t lastGen_ = 0;
  std::string busyDetail() const;
  bool payPanel_ = false;
  // The login gate's menu, and the generation of the current login check.
  loginGate gate_;
  uint64_t authCheckGen_ = 0;
  loginGate::stage gateStage() const;
  term::Cmd handleAuthGateKey(const term::KeyMsg& key);
  term::Cmd recheckLogin();
  // The lists under the input, with the entries their rows stand for.
  listPicker commands_{"指令候选（非输入框）", listKeys("执行", "上一条")};
  listPicker models_{"模型候选（非输入框）", listKeys("切换")};
  std::vector<SlashCommand> commandRows_;
  std::vector<modelPickerEntry> modelRows_;
  void syncLists();
  term::Cmd listKey(const term::KeyMsg& key);
  // The picker of saved conversations under the input, with the conversations its rows stand for.
  listPicker resume_{"最近的对话", resumeKeys(), true};
  std::vector<model::Conversation> resumeItems_;
  void closeResumePicker();
  term::Cmd resumeKey(const term::KeyMsg& key);
  term::Cmd runKey(chatAction action, const term::KeyMsg& key);
  // Layout numbers made in Update: the panel drawn under the input, the rows under the transcript
  // (input, panel, error, footer), the rows a screen too short for the layout loses at the top.
  std::string panel_;
  int belowRows_ = 5;
  int topCut_ = 0;
  std::vector<renderedMsg> cache_;
  liveReasoning live_;
  bool toEnd_ = false;
  int authRow_ = 0;    // the line of the login status in the top block
  int linkLine_ = -1;  // the line of the welcome link in the top block
  std::shared_ptr<std::vector<std::string>> topLines_;
  struct topKey {
    int width;
    AuthState auth;
    std::string hint;
    bool operator==(const topKey&) const = default;
  };
  std::optional<std::pair<topKey, std::string>> topCache_;
  std::shared_ptr<const std::vector<std::string>> renderMessage(size_t i, int width);
  void buildTopBlock();
  // Blocks: the top block, the messages, the turn in flight.
  void fillTranscript();
};

// Builds the screen (the chat state, the input line, footer, styles, login state).
std::unique_ptr<chatScreen> newChatScreen(const base::Context& ctx, config::Config* cfg,
                                          const std::string& resolvedCfgPath, const std::string& activeModel,
                                          const std::string& system);

// The message filter of the chat: SIGINT follows the double-press rule.
term::Msg ctrlCFilter(term::Model& model, term::Msg msg);

// Starts the full-screen chat and returns when it ends; with resume, it goes on with the latest
// saved conversation.
base::Status Run(const base::Context& ctx, config::Config& cfg, const std::string& resolvedCfgPath,
                 bool resume = false);

// The footer's directory and branch.
std::string shortCwd();
std::string gitBranch();

}  // namespace zumira::chat
