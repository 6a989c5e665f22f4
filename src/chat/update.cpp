// The chat's event handling: keys, mouse, window size, timer ticks, the results of background
// work, the double-press rule of Ctrl+C, submitting a line, and cancelling a request with Esc.
#include <algorithm>

#include "base/strings.h"
#include "chat/screen.h"
#include "model/chat.h"
#include "model/request_body.h"
#include "updater/check.h"
#include "version/version.h"

namespace zumira::chat {

// The startup commands are batched rather than run in turn. The preset panel is opened only when a
// configuration exists but names no model, and an empty command from Open() is not added.
term::Cmd chatScreen::Init() {
  std::vector<term::Cmd> cmds{ti.Blink(), verifyZumiraTokenCmd()};
  if (updateCheckPending) cmds.push_back(updateCheckCmd());
  if (cfg && cfg->ModelNames().empty()) {
    if (term::Cmd probe = presets.Open(baseCtx)) cmds.push_back(std::move(probe));
  }
  return term::Batch(std::move(cmds));
}

// An empty command means that no check runs. The context and both URLs are copied into the lambda,
// so the background check reads nothing from the screen and reports only through its remoteVerMsg.
term::Cmd chatScreen::updateCheckCmd() const {
  if (!cfg || cfg->Updates.DisableUpdateCheck) return {};
  return [ctx = baseCtx, manifest = cfg->Updates.ManifestURL, install = cfg->Updates.InstallURL]() -> term::Msg {
    auto res = updater::Check(ctx, manifest, install, version::Version());
    remoteVerMsg msg;
    if (res) {
      msg.res = std::make_shared<updater::Result>(*res);
    } else {
      msg.err = res.error();
    }
    return msg;
  };
}

// updateCheckCmd() fills either the result or the error, so the other pointer is null here. An
// outdated result with neither a download nor a release URL keeps the status from
// UIStatusFromCheck().
void chatScreen::applyRemoteVerMsg(const updater::Result* res, const base::Error* err) {
  updateCheckPending = false;
  updateStatus = updater::UIStatusFromCheck(res, err);
  updateStatusReady = true;
  if (!err && res && res->Outdated && (!base::IsBlank(res->DownloadURL) || !base::IsBlank(res->ReleaseURL))) {
    updateStatus = updater::UIStatusOutdated(*res, true);
  }
}

namespace {

// The exit hint's window ended (for the press made at `at`).
struct ctrlCHintMsg {
  // Identifies the press: a timer started by an earlier press carries another time and so cannot
  // clear the hint of a later one.
  std::chrono::steady_clock::time_point at;
};

}  // namespace

// The layout is redone after each message, even one that returns no command, because Draw() is
// const and relies on what layoutScreen() stored, such as panel_ and topCut_.
term::Cmd chatScreen::Update(const term::Msg& msg) {
  term::Cmd cmd = dispatch(msg);
  layoutScreen();
  return cmd;
}

// The first matching branch takes the message, so the order matters: presets are asked before
// Ctrl+C, mouse and keys, and only what nobody claims reaches the text input through
// defaultPath().
term::Cmd chatScreen::dispatch(const term::Msg& msg) {
  if (const auto* size = msg.As<term::WindowSizeMsg>()) {
    w_ = size->width;
    h_ = size->height;
    return {};
  }
  if (const auto* tick = msg.As<tickUIMsg>()) {
    // Returning no new tick ends the timer chain of a finished turn. With turn 4 running, a tick
    // of turn 3 stops here, while turn 4 keeps its own chain and the spinner does not speed up.
    if (!turn_ || tick->gen != turn_->gen) return {};
    ++turn_->spin;
    return busyTick();
  }
  if (const auto* hint = msg.As<ctrlCHintMsg>()) {
    if (lastInterruptAt && *lastInterruptAt == hint->at) lastInterruptAt.reset();
    return {};
  }
  if (const auto* done = msg.As<requestDoneMsg>()) {
    const bool current = turn_ && done->gen == turn_->gen;
    // Runs before complete(), which clears turn_: applyRequestDone() compares the generation with
    // the running turn. A late result is not completed and leaves at most its order note in the
    // history.
    std::string note = applyRequestDone(*done);
    if (const auto* inner = done->done.As<doneMsg>(); inner && current) return complete(*inner, std::move(note));
    if (!note.empty()) history.push_back(model::Msg{"assistant", std::move(note), ""});
    return {};
  }
  // A bare doneMsg has no generation to compare, so it counts only while a turn is running.
  if (const auto* done = msg.As<doneMsg>()) return turn_ ? complete(*done) : term::Cmd{};
  if (const auto* token = msg.As<zumiraTokenMsg>()) {
    applyTokenMsg(*token);
    return {};
  }
  if (const auto* ver = msg.As<remoteVerMsg>()) {
    applyRemoteVerMsg(ver->res.get(), ver->err ? &*ver->err : nullptr);
    return {};
  }
  if (const auto* opened = msg.As<browserOpenMsg>()) {
    if (opened->err) errLine = "打开链接失败: " + opened->err->message();
    return {};
  }
  if (presets.Wants(msg)) return presetUpdate(msg);
  if (msg.Is<ctrlCInterruptMsg>()) return handleCtrlC();
  if (const auto* mouse = msg.As<term::MouseMsg>()) return handleMouse(*mouse);
  if (const auto* key = msg.As<term::KeyMsg>()) return handleKey(*key);
  return defaultPath(msg);
}

// The orders a turn made reach the conversation's registry even when the turn was cancelled or
// failed: the service created them.
std::string chatScreen::applyRequestDone(const requestDoneMsg& msg) {
  if (!msg.orders) return "";
  const auto& entries = msg.orders->orders();
  // Kept so that unfinishedOrdersNote() can compare the registry before and after this result.
  const model::OrderRegistry before = orderReg;
  const bool current = turn_ && msg.gen == turn_->gen;
  if (current) {
    // The turn worked on a copy that ask() took from this registry, so the copy replaces it whole.
    orderReg = *msg.orders;
  } else if (msg.ordersBefore < entries.size()) {
    // A late result must not overwrite what later turns recorded, so only the entries it added are
    // merged. With ordersBefore 2 and three entries, that is the entry at index 2.
    orderReg.Merge(
        std::vector<model::orderEntry>(entries.begin() + static_cast<std::ptrdiff_t>(msg.ordersBefore), entries.end()));
  } else {
    // No new orders: the cancellations of those the conversation still holds.
    std::vector<model::orderEntry> known;
    for (const auto& e : entries) {
      const auto& mine = orderReg.orders();
      // Matching by id keeps out orders that the conversation no longer holds, which a late result
      // would otherwise bring back.
      if (std::any_of(mine.begin(), mine.end(), [&](const model::orderEntry& o) { return o.id == e.id; })) {
        known.push_back(e);
      }
    }
    orderReg.Merge(known);
  }
  // A turn that ends without a reply (cancelled, failed) leaves a line for what it did to orders.
  const auto* done = msg.done.As<doneMsg>();
  if (!current || !done || done->err) return unfinishedOrdersNote(before, orderReg);
  return "";
}

term::Cmd chatScreen::handleMouse(const term::MouseMsg& mouse) {
  const bool press = mouse.button == term::MouseButton::kLeft && mouse.action == term::MouseAction::kPress;
  if (press && mode() != screenMode::kGate && welcomeLinkShown()) {
    std::string url = welcomeLinkURLAt(mouse.x, mouse.y);
    if (!url.empty()) {
      // The browser is opened inside a command, with the opener and the address copied, so the
      // event loop does not wait for it. A failure comes back in browserOpenMsg and dispatch()
      // puts it on the error line.
      return [open = openURL, url]() -> term::Msg {
        browserOpenMsg msg;
        if (open) {
          if (auto st = open(url); !st) msg.err = st.error();
        }
        return msg;
      };
    }
  }
  if (mouse.action == term::MouseAction::kMotion) return {};
  return vp.Update(mouse);
}

// A press sooner than kCtrlCIgnore after the last counted one is dropped and does not move the
// window. A press within kCtrlCExitWindow quits, and a later one clears the input and opens a new
// window.
term::Cmd chatScreen::handleCtrlC() {
  const Clock::time_point t = now();
  if (lastInterruptAt && t - *lastInterruptAt < kCtrlCIgnore) return {};
  std::optional<Clock::time_point> prev = lastInterruptAt;
  lastInterruptAt = t;
  // The age is checked here as well, since the message that ends the window may still be waiting
  // when the next press is handled.
  if (prev && t - *prev <= kCtrlCExitWindow) return term::Quit();
  ti.Reset();
  // The exit hint goes when its window ends.
  term::Cmd expire =
      term::Tick(kCtrlCExitWindow, [t](term::TimerClock::time_point) { return term::Msg(ctrlCHintMsg{t}); });
  return term::Batch({ti.Blink(), std::move(expire)});
}

term::Cmd chatScreen::submit() {
  std::string t = base::Trim(ti.Value());
  if (t.empty()) return {};
  if (modelPickerActive(t)) {
    std::string n = modelRows_.empty() ? "" : modelRows_[static_cast<size_t>(models_.Selected())].Name;
    std::string q = modelPickerQuery(t);
    // The selected row completes a partial name: the query "ab" with "abc" selected sends "/model
    // abc". A query that equals the row's name apart from case is sent as typed, and an empty row
    // list leaves the text alone.
    if (!n.empty() && (q.empty() || !base::EqualFoldASCII(q, n))) t = "/model " + n;
  }
  ti.Reset();
  rememberPrompt(t);
  return submitText(std::move(t));
}

term::Cmd chatScreen::submitText(std::string t) {
  t = slash::BareHelpAsSlash(t);
  // The context and its shared record must exist before handleSlash(), because a command built
  // there may need them. A branch that starts a turn hands them over in beginRequest(); those that
  // go on without one cancel them.
  prepareRequestCtx();
  slash::slashResult r = slash::handleSlash(*this, t);
  if (!r.handled) {
    history.push_back(model::Msg{"user", t, ""});
    errLine.clear();
    // Must come before ask(), which reads the generation and the shared record from turn_.
    beginRequest("");
    refreshTranscript(true);
    return ask();
  }
  if (r.quit) return term::Quit();
  if (r.showPay) {
    if (prepared_) prepared_->cancel();
    prepared_.reset();
    errLine.clear();
    return handlePayCommand();
  }
  if (r.command) {
    history.push_back(model::Msg{"user", t, ""});
    errLine.clear();
    uint64_t gen = beginRequest(r.label.empty() ? "处理中…" : r.label);
    refreshTranscript(true);
    // The tag lets dispatch() tell this command's result from that of a turn cancelled earlier.
    return term::Batch({tagged(std::move(r.command), gen), busyTick()});
  }
  if (prepared_) prepared_->cancel();
  prepared_.reset();
  // When the picker does not open, control goes on and any text of the result is shown as a reply.
  if (r.showResume && openResumePicker()) return {};
  // /clear gives back the start screen.
  if (!r.text.empty() && !r.cleared) history.push_back(model::Msg{"assistant", r.text, ""});
  if (r.cleared) payPanel_ = false;
  errLine.clear();
  refreshTranscript(true);
  return {};
}

// The turn ends first on every path, so sendQueued() and the login recheck run with no turn
// active. Logout is handled before the login flow, and the login flow before ordinary replies,
// because those two leave the history alone.
term::Cmd chatScreen::complete(const doneMsg& done, std::string note) {
  endRequest();
  if (done.afterLogout) {
    authState = AuthState::kNotLoggedIn;
    gate_.Reset();
    syncConfigErrLine();
    refreshTranscript(false);
    return {};
  }
  if (inAuthFlow()) {
    if (done.err) {
      gate_.SetError(done.err->message());
      return {};
    }
    gate_.SetError("");
    authState = AuthState::kChecking;
    return recheckLogin();
  }
  if (done.err) {
    errLine = done.err->message();
    if (!history.empty()) history.pop_back();
    if (!note.empty()) history.push_back(model::Msg{"assistant", std::move(note), ""});
    saveTurn();
    return sendQueued();
  }
  ++authCheckGen_;
  // A conversation longer than a request carries is said once, where it first happened.
  if (!historyNoticeShown) {
    // Measured before the reply is appended, so the notice stands between the question and its
    // answer.
    if (std::string notice = model::historyNotice(model::boundHistory(history)); !notice.empty()) {
      history.push_back(model::Msg{"assistant", std::move(notice), ""});
      historyNoticeShown = true;
    }
  }
  model::Msg reply = done.assistant;
  // A result whose assistant message has no role carries its answer in text alone.
  if (reply.Role.empty()) reply = model::Msg{"assistant", done.text, ""};
  history.push_back(std::move(reply));
  errLine.clear();
  refreshTranscript(true);
  revealPayBlock(history.back());
  saveTurn();
  return sendQueued();
}

term::Cmd chatScreen::defaultPath(const term::Msg& msg) {
  // Remains of mouse sequences are dropped before the input can take them as typed text.
  if (isOrphanedSgrMouseKeyLeak(msg)) return {};
  const std::string before = ti.Value();
  term::Cmd cmd = ti.Update(msg);
  std::string v = ti.Value();
  if (std::string clean = sanitizeTextInput(v); clean != v) {
    ti.SetValue(clean);
    v = clean;
  }
  // Compared after cleaning, so a keystroke whose characters were all removed does not end the
  // Ctrl+C window, while a real edit does.
  if (v != before) lastInterruptAt.reset();
  return cmd;
}

void chatScreen::prepareRequestCtx() {
  // Cancels only a context that was prepared and never started. A running turn keeps its own
  // cancel function in turn_.
  if (prepared_) prepared_->cancel();
  auto [ctx, cancel] = base::Context::WithCancel(baseCtx);
  runCtx = ctx;
  // A fresh record for the next request: one that is cancelled and still reports writes into its
  // own. A login that cannot open a browser shows the address to open beside the spinner.
  prepared_.emplace();
  prepared_->cancel = cancel;
  onManualLogin = [shared = prepared_->shared](const std::string& text) {
    std::unique_lock lock(shared->mu);
    // On this screen Esc gives the wait up.
    const std::string cancel = "按 " + chatKeys().HintFor(chatAction::kCancelTurn);
    shared->detail = base::ReplaceAll(base::Trim(text), "按 Ctrl+C 结束", cancel);
  };
}

uint64_t chatScreen::beginRequest(std::string_view detail) {
  if (!prepared_) prepareRequestCtx();
  turn_ = std::move(prepared_);
  // Moving from an optional leaves it engaged, so without the reset the next prepareRequestCtx()
  // would call cancel on a moved-from record.
  prepared_.reset();
  turn_->gen = ++lastGen_;
  std::unique_lock lock(turn_->shared->mu);
  turn_->shared->detail = std::string(detail);
  turn_->shared->reasoning.clear();
  turn_->shared->reasoningRestart = true;
  live_.Reset();
  return turn_->gen;
}

void chatScreen::endRequest() { turn_.reset(); }

// Cancelling only signals the work. Its requestDoneMsg may still arrive, and with turn_ cleared
// applyRequestDone() treats it as late, so orders already made are still recorded.
term::Cmd chatScreen::cancelRequest() {
  if (!turn_) return {};
  if (turn_->cancel) turn_->cancel();
  endRequest();
  return {};
}

std::string chatScreen::busyDetail() const {
  if (!turn_) return "";
  std::shared_lock lock(turn_->shared->mu);
  return turn_->shared->detail;
}

term::Cmd chatScreen::tagged(term::Cmd cmd, uint64_t gen) const {
  if (!cmd) return {};
  return [cmd = std::move(cmd), gen]() -> term::Msg {
    requestDoneMsg out;
    out.gen = gen;
    out.done = cmd();
    return out;
  };
}

// Everything the task needs is copied here, so it never reads the screen while the user goes on
// typing. It writes to its own registry copy, and the size taken beforehand marks where new orders
// begin.
term::Cmd chatScreen::ask() {
  uint64_t gen = turn_->gen;
  auto reqCfg = chatConfig();
  auto orders = std::make_shared<model::OrderRegistry>(orderReg);
  size_t before = orderReg.orders().size();
  std::shared_ptr<busyShared> shared = turn_->shared;
  term::Cmd task = [reqCfg = std::move(reqCfg), ctx = runCtx, sys = system, hist = history, orders, before, shared,
                    gen]() -> term::Msg {
    requestDoneMsg out;
    out.gen = gen;
    out.orders = orders;
    out.ordersBefore = before;
    doneMsg done;
    if (!reqCfg) {
      // A configuration error travels as an ordinary failed result, so the turn ends through
      // complete() like any other.
      done.err = reqCfg.error();
      out.done = std::move(done);
      return out;
    }
    auto progress = [shared](std::string_view s) { shared->Progress(s); };
    auto reasoning = [shared](std::string_view s) { shared->Reasoning(s); };
    auto res = model::Complete(ctx, *reqCfg, sys, hist, progress, reasoning, orders.get());
    if (!res) {
      done.err = res.error();
    } else {
      done.assistant = *res;
      done.text = res->Content;
    }
    out.done = std::move(done);
    return out;
  };
  return term::Batch({std::move(task), busyTick()});
}

// Each tick fires once, and dispatch() asks for the next while the generation captured here is
// still the running one.
term::Cmd chatScreen::busyTick() const {
  return term::Tick(kSpinnerInterval,
                    [gen = turnGen()](term::TimerClock::time_point) { return term::Msg(tickUIMsg{gen}); });
}

}  // namespace zumira::chat
