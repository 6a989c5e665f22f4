// The chat screen drawn from its state: header with logo and login status, welcome guide,
// update hint, input box, suggestion panel, transcript, error line and footer. The transcript
// keeps each message's rendering by width, so a frame costs the same however long the
// conversation is.
#include <algorithm>

#include "base/sanitize.h"
#include "base/strings.h"
#include "term/width.h"
#include "term/wrap.h"
#include "tui/chat_screen.h"
#include "tui/palette.h"
#include "tui/render.h"
#include "version/version.h"

namespace zumira::tui {

namespace {

constexpr const char* kSpinnerFrames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};

// The lines of a text that ends with a line break, without the empty line after it, broken to
// the width: stacking such blocks gives the lines of the texts joined.
std::shared_ptr<const std::vector<std::string>> BlockLines(std::string_view text, int width, bool keepLast) {
  std::string wrapped = term::Wrap(text, width);
  auto lines = std::make_shared<std::vector<std::string>>();
  for (std::string_view l : term::SplitLines(wrapped)) lines->emplace_back(l);
  if (!keepLast && !lines->empty() && lines->back().empty()) lines->pop_back();
  return lines;
}

std::string Stack(const std::vector<std::string>& blocks) {
  std::vector<std::string> present;
  for (const auto& b : blocks) {
    if (!b.empty()) present.push_back(b);
  }
  return term::JoinVertical(term::kLeft, present);
}

// Drops the first n lines of a text.
std::string DropLines(std::string_view text, int n) {
  size_t at = 0;
  for (int i = 0; i < n; ++i) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) return "";
    at = nl + 1;
  }
  return std::string(text.substr(at));
}

}  // namespace

term::Frame chatScreen::View() {
  if (w <= 0) w = 80;
  if (h <= 0) h = 24;
  if (authState == AuthState::kNoLoginNeeded || authState == AuthState::kLoggedIn) return mainView();
  topCut = 0;
  return authFlowView();
}

std::string chatScreen::mainView() {
  const int W = w, H = h;
  ti.width = std::max(W - 8, 8);

  // The header and the guide change only with the width, the login state and the exit hint.
  const topKey key{W, authState, lastInterruptAt.has_value()};
  if (!topCache_ || topCache_->first != key) {
    topCache_.emplace(key, bgFull.Width(W).Render(
                               term::JoinVertical(term::kLeft, {headerBrandRow(), "", welcomeGuideView(), ""})));
  }
  const std::string& top = topCache_->second;
  std::string hint = updateHintView();
  std::string marker = palette::Fg(palette::kGrey).Render("→ ");
  std::string input = inputBar.Width(std::max(W - 2, 1)).Render(term::JoinHorizontal(term::kTop, {marker, ti.View()}));
  std::string panel = pickerPanelView();
  int A = term::BlockHeight(Stack({top, hint, input, panel}));

  std::string err;
  if (!errLine.empty()) err = bgFull.Width(W).Render(palette::Fg(palette::kRed).Render(base::StripControls(errLine)));
  std::string footer = bgFull.Width(W).Render(term::JoinVertical(term::kLeft, {"", footerLine()}));
  int B = term::BlockHeight(Stack({err, footer}));

  // A transcript shown to its end stays at its end when the rows around it change.
  bool atBottom = vp.AtBottom();
  vp.SetWidth(std::max(W - 4, 20));
  vp.SetHeight(std::max(H - A - B, 3));
  refreshTranscript(atBottom);
  std::string body = vp.View();
  if (vp.Width() > W - 2) body = term::Truncate(body, std::max(W - 2, 0));
  std::string transcriptBlock = bodyPad.Width(W).Render(body);

  std::string screen = Stack({top, hint, input, panel, transcriptBlock, err, footer});
  // A screen shorter than the layout loses rows at the top, so that the transcript, the input and
  // the footer stay in sight.
  int lines = term::BlockHeight(screen);
  topCut = lines > H ? lines - H : 0;
  if (topCut > 0) screen = DropLines(screen, topCut);
  return term::Place(W, H, term::kLeft, term::kTop, screen);
}

std::shared_ptr<const std::vector<std::string>> chatScreen::renderMessage(size_t i, int width) {
  const model::Msg& m = history[i];
  renderedMsg& c = cache_[i];
  if (c.lines && c.width == width && c.role == m.Role && c.content == m.Content && c.reasoning == m.ReasoningContent) {
    return c.lines;
  }
  c = renderedMsg{m.Role, m.Content, m.ReasoningContent, width, BlockLines(messageText(m, width), width, false)};
  return c.lines;
}

void chatScreen::refreshTranscript(bool toBottom) {
  int width = vp.Width() > 0 ? vp.Width() : this->width();
  cache_.resize(history.size());
  std::vector<term::Viewport::Block> blocks;
  blocks.reserve(history.size() + 1);
  for (size_t i = 0; i < history.size(); ++i) blocks.push_back(renderMessage(i, width));
  blocks.push_back(BlockLines(busyTail(), width, true));
  vp.SetBlocks(std::move(blocks));
  if (toBottom) vp.GotoBottom();
}

std::string chatScreen::transcriptText() {
  int width = vp.Width() > 0 ? vp.Width() : this->width();
  std::string out;
  for (const auto& m : history) out += messageText(m, width);
  return out + busyTail();
}

std::string chatScreen::messageText(const model::Msg& m, int width) const {
  if (m.Role == "user") return userTag.Render("你 · ") + "\n" + m.Content + "\n\n";
  return formatAssistantMessage(m.Role, m.Content, m.ReasoningContent, width) + "\n\n";
}

namespace {

std::string ReasoningBlock(const term::Box& style, std::string_view reasoning) {
  std::string r = base::Trim(base::StripControls(reasoning));
  if (r.empty()) return "";
  return style.Render("推理 ·") + "\n" + style.Render(r) + "\n\n";
}

}  // namespace

std::string chatScreen::busyTail() const {
  if (!busy) return "";
  std::string detail, reasoning;
  {
    std::shared_lock lock(busyState->mu);
    detail = busyState->detail;
    reasoning = busyState->reasoning;
  }
  std::string out = ReasoningBlock(reasoningSt, reasoning);
  std::string line = std::string(kSpinnerFrames[busySpin.load() % 10]) + " " +
                     (detail.empty() ? std::string("Zumira 正在冲泡…") : base::StripControls(detail));
  return out + accent.Render(line) + "\n";
}

std::string chatScreen::formatAssistantMessage(std::string_view, std::string_view content, std::string_view reasoning,
                                               int width) const {
  return botTag.Render("Zumira · ") + "\n" + ReasoningBlock(reasoningSt, reasoning) +
         formatDisplayContent(content, width > 0 ? width : this->width());
}

std::string chatScreen::headerBrandRow() const {
  std::string brand = renderBrandBlock(brandAuthLine());
  if (!lastInterruptAt) return brand;
  return term::JoinVertical(term::kLeft, {brand, palette::Fg(palette::kRed).Bold().Render("Ctrl+C again to exit.")});
}

std::string chatScreen::renderBrandBlock(const std::string& authLine) const {
  const term::Style grey = palette::Fg(palette::kGrey);
  std::string title = grey.Bold().Render("Zumira CLI ") + grey.Render("v" + version::VersionText());
  std::string text = term::JoinVertical(term::kLeft, {title, authLine});
  const auto& logo = getLogoLines();
  if (logo.empty()) return text;
  std::vector<std::string> drawn;
  for (const auto& l : logo) drawn.push_back(palette::Fg(palette::kAccent).Render(l));
  std::string logoBlock = term::JoinVertical(term::kLeft, drawn);
  // The logo only where it fits beside the text; a narrow screen shows the text alone.
  if (term::BlockWidth(logoBlock) + 2 + term::BlockWidth(text) > width()) return text;
  return term::JoinHorizontal(term::kCenter, {logoBlock, "  ", text});
}

std::string chatScreen::updateHintView() const {
  if (cfg && cfg->Updates.DisableUpdateCheck) return "";
  std::string message;
  bool accented = false;
  if (updateCheckPending) {
    message = "正在检查版本更新…";
  } else if (updateStatusReady) {
    message = base::StripControls(updateStatus.Message);
    accented = updateStatus.Accent();
  }
  if (base::IsBlank(message)) return "";
  const term::Style st = palette::Fg(accented ? palette::kAccent : palette::kGrey);
  return bgFull.Width(width()).Render(st.Render(message));
}

void chatScreen::applyRemoteVerMsg(const updater::Result* res, const base::Error* err) {
  updateCheckPending = false;
  updateStatus = updater::UIStatusFromCheck(res, err);
  updateStatusReady = true;
  if (!err && res && res->Outdated && (!base::IsBlank(res->DownloadURL) || !base::IsBlank(res->ReleaseURL))) {
    updateStatus = updater::UIStatusOutdated(*res, true);
  }
}

std::string chatScreen::footerLine() const {
  const term::Style grey = palette::Fg(palette::kGrey);
  std::string model = activeModel.empty() ? "—" : activeModel;
  std::string cwd = footerCwd.empty() ? "." : footerCwd;
  std::string branch = footerBranch.empty() ? "—" : footerBranch;
  return grey.Render(model) + grey.Render(" · ") + grey.Render(cwd) + grey.Render(" · ") + grey.Render(branch);
}

}  // namespace zumira::tui
