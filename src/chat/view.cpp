// The chat screen drawn from its state as one scrolling column: the header with logo and login
// status, the welcome guide and the update hint open the transcript and scroll away with it; the
// input box stands under the last content (at the bottom once the column fills the screen), the
// suggestion panel under it; the error line and the footer keep the last rows. The transcript
// keeps each message's rendering by width, so a frame costs the same however long the
// conversation is.
#include <algorithm>

#include "base/sanitize.h"
#include "base/strings.h"
#include "chat/palette.h"
#include "chat/screen.h"
#include "render/reasoning.h"
#include "render/render.h"
#include "render/service_view.h"
#include "term/width.h"
#include "term/wrap.h"
#include "version/version.h"

namespace zumira::chat {

namespace {

constexpr const char* kSpinnerFrames[] = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr std::string_view kSelectHint = "Shift+拖动可选择文字";

using Lines = std::shared_ptr<std::vector<std::string>>;

// The lines of a text as drawn.
Lines SplitBlock(std::string_view drawn) {
  auto lines = std::make_shared<std::vector<std::string>>();
  for (std::string_view l : term::SplitLines(drawn)) lines->emplace_back(l);
  return lines;
}

// A transcript text broken to the transcript's width with its padding on both sides; without
// keepLast, a final line break ends the last line instead of opening an empty one (so stacked
// blocks read as their texts joined).
Lines PaddedBlock(const term::Box& pad, std::string_view text, int width, bool keepLast) {
  if (text.empty()) return std::make_shared<std::vector<std::string>>();
  if (!keepLast && text.ends_with('\n')) text.remove_suffix(1);
  return SplitBlock(pad.Width(width + 2).Render(text));
}

std::string Stack(const std::vector<std::string>& blocks) {
  std::vector<std::string> present;
  for (const auto& b : blocks) {
    if (!b.empty()) present.push_back(b);
  }
  return term::JoinVertical(term::kLeft, present);
}

// A user line that asks the order service directly.
bool IsServiceQuery(std::string_view line) {
  std::vector<std::string> words = base::Fields(base::Trim(line));
  if (words.empty()) return false;
  std::string word = base::ToLower(words[0]);
  return word == "/store" || word == "/menu";
}

}  // namespace

std::string reasoningLine(const term::Box& style, std::string_view line) { return "  " + style.text.Render(line); }

void appendReasoningLines(std::vector<std::string>& out, std::string_view reasoning, int width,
                          const term::Box& style) {
  std::string r = base::Trim(base::StripControls(reasoning));
  if (r.empty()) return;
  out.push_back(reasoningLine(style, render::kReasoningHeading));
  std::string wrapped = term::Wrap(r, std::max(width - 2, 1));
  for (std::string_view l : term::SplitLines(wrapped)) out.push_back(reasoningLine(style, l));
  out.emplace_back();
}

term::Frame chatScreen::Draw() const {
  const screenMode m = mode();
  if (m == screenMode::kGate) {
    term::Frame f(authFlowView());
    f.mouse = term::MouseMode::kOff;
    return f;
  }
  term::Frame f(m == screenMode::kPay ? payPanelView() : mainView());
  f.mouse = welcomeLinkShown() ? term::MouseMode::kClicks : term::MouseMode::kOff;
  return f;
}

void chatScreen::buildTopBlock() {
  const int screen_w = width();
  const topKey key{screen_w, authState, updateHintView()};
  if (topCache_ && topCache_->first == key) return;
  std::string top =
      bgFull.Width(screen_w).Render(term::JoinVertical(term::kLeft, {headerBrandRow(), "", welcomeGuideView(), ""}));
  if (!key.hint.empty()) top = term::JoinVertical(term::kLeft, {top, key.hint});
  topLines_ = SplitBlock(top);
  // The login status is the line under the title.
  authRow_ = 0;
  for (size_t i = 0; i < topLines_->size(); ++i) {
    if (term::StripEscapes((*topLines_)[i]).find("Zumira CLI ") != std::string::npos) {
      authRow_ = static_cast<int>(i) + 1;
      break;
    }
  }
  linkLine_ = welcomeLinkLine(nullptr);
  topCache_.emplace(key, std::move(top));
}

void chatScreen::layoutScreen() {
  const int screen_w = width(), screen_h = height();
  ti.width = std::max(screen_w - 8 - term::StringWidth(ti.prompt), 8);
  ti.max_rows = kInputMaxRows;

  // Where the view stands before the content changes.
  const bool atEnd = toEnd_ || vp.AtBottom();
  const int anchor = vp.BlockAt(vp.YOffset());
  const int within = vp.YOffset() - vp.BlockStart(anchor);
  toEnd_ = false;

  // Rows under the transcript: the input box, the panel, the error line, the footer's two. The
  // panel takes what the others leave but a row of the transcript, so a short screen keeps the
  // input box whole.
  int below = 2 + ti.Rows() + 2;
  if (!errLine.empty()) below += term::BlockHeight(bgFull.Width(screen_w).Render(base::StripControls(errLine)));
  syncLists();
  presets.SetWidth(screen_w);
  panel_ = panelView(screen_h - below - 1);
  if (!panel_.empty()) below += term::BlockHeight(panel_);
  belowRows_ = below;

  vp.SetWidth(screen_w);
  fillTranscript();
  vp.SetHeight(std::clamp(vp.TotalLines(), 1, std::max(screen_h - below, 3)));
  if (atEnd) {
    vp.GotoBottom();
  } else if (anchor >= 0) {
    int next = vp.BlockAt(vp.BlockStart(anchor) + within) == anchor ? within : 0;
    vp.SetYOffset(vp.BlockStart(anchor) + next);
  }
  // A screen too short for the smallest layout loses rows at the top.
  topCut_ = std::max(vp.Height() + below - screen_h, 0);
}

void chatScreen::fillTranscript() {
  buildTopBlock();
  const int tw = transcriptWidth();
  cache_.resize(history.size());
  std::vector<term::Viewport::Block> blocks;
  blocks.reserve(history.size() + 4);
  blocks.push_back(topLines_);
  for (size_t i = 0; i < history.size(); ++i) blocks.push_back(renderMessage(i, tw));
  if (turn_) {
    live_.Pull(*turn_->shared, tw, reasoningSt);
    blocks.push_back(live_.Finished());
    blocks.push_back(live_.Open());
  }
  blocks.push_back(PaddedBlock(bodyPad, busyTail(), tw, true));
  vp.SetBlocks(std::move(blocks));
}

std::shared_ptr<const std::vector<std::string>> chatScreen::renderMessage(size_t i, int width) {
  const model::Msg& m = history[i];
  renderedMsg& c = cache_[i];
  if (c.lines && c.width == width && c.role == m.Role && c.content == m.Content && c.reasoning == m.ReasoningContent) {
    return c.lines;
  }
  Lines lines;
  if (m.Role == "user") {
    lines = PaddedBlock(bodyPad, messageText(m, width), width, false);
  } else {
    // A reply's reasoning may be long: it is broken once, without going through the padding box.
    lines = PaddedBlock(bodyPad, botTag.Render("Zumira · "), width, false);
    appendReasoningLines(*lines, m.ReasoningContent, width, reasoningSt);
    Lines body = PaddedBlock(bodyPad, replyBody(i, width) + "\n\n", width, false);
    lines->insert(lines->end(), std::make_move_iterator(body->begin()), std::make_move_iterator(body->end()));
  }
  c = renderedMsg{m.Role, m.Content, m.ReasoningContent, width, std::move(lines)};
  return c.lines;
}

bool chatScreen::welcomeLinkShown() const {
  if (payPanel_ || turn_) return false;
  int line = linkLine_;
  return line >= 0 && line >= vp.YOffset() && line < vp.YOffset() + vp.Height();
}

std::string chatScreen::mainView() const {
  const int screen_w = width(), screen_h = height();
  std::string marker = palette::Fg(palette::kGrey).Render("→ ");
  std::string input =
      inputBar.Width(std::max(screen_w - 2, 1)).Render(term::JoinHorizontal(term::kTop, {marker, ti.View()}));
  std::string column = Stack({vp.View(), input, panel_});

  std::string err;
  if (!errLine.empty())
    err = bgFull.Width(screen_w).Render(palette::Fg(palette::kRed).Render(base::StripControls(errLine)));
  std::string bottom = Stack({err, footerView()});
  // The rows the column leaves stay empty between it and the footer.
  int gap = screen_h - term::BlockHeight(column) - term::BlockHeight(bottom);
  std::string screen = column + std::string(static_cast<size_t>(std::max(gap, 0)) + 1, '\n') + bottom;
  size_t at = 0;
  for (int i = 0; i < topCut_; ++i) at = screen.find('\n', at) + 1;
  screen.erase(0, at);
  return term::Place(screen_w, screen_h, term::kLeft, term::kTop, screen);
}

std::string chatScreen::transcriptText() {
  int width = transcriptWidth();
  std::string out;
  for (size_t i = 0; i < history.size(); ++i) {
    const model::Msg& m = history[i];
    if (m.Role == "user") {
      out += messageText(m, width);
    } else {
      out += botTag.Render("Zumira · ") + "\n" + render::reasoningBlock(m.ReasoningContent, &reasoningSt) +
             replyBody(i, width) + "\n\n";
    }
  }
  return out + busyTail();
}

std::string chatScreen::messageText(const model::Msg& m, int width) const {
  if (m.Role == "user") return userTag.Render("你 · ") + "\n" + m.Content + "\n\n";
  return formatAssistantMessage(m.Role, m.Content, m.ReasoningContent, width) + "\n\n";
}

std::string chatScreen::busyTail() const {
  if (!turn_) return "";
  std::string detail = busyDetail();
  std::string line = std::string(kSpinnerFrames[turn_->spin % 10]) + " " +
                     (detail.empty() ? std::string("Zumira 正在冲泡…") : base::StripControls(detail));
  const std::string cancel = chatKeys().HintFor(chatAction::kCancelTurn);
  std::string out = accent.Render(line) + palette::Fg(palette::kGrey).Render("  " + cancel) + "\n";
  for (const auto& q : queued) {
    out += palette::Fg(palette::kGrey).Render("等待发送：" + base::StripControls(q)) + "\n";
  }
  return out;
}

// The order service's answer to /store or /menu is drawn for people (labels, units, fitted);
// every other reply goes through the reply renderer.
std::string chatScreen::replyBody(size_t i, int width) const {
  const std::string& content = history[i].Content;
  if (i > 0 && history[i - 1].Role == "user" && IsServiceQuery(history[i - 1].Content)) {
    if (auto failure = render::serviceAnswerFailure(content)) return *failure;
    if (auto shown = render::formatServiceAnswer(content, width)) return *shown;
  }
  return render::formatDisplayContent(content, width);
}

std::string chatScreen::formatAssistantMessage(std::string_view, std::string_view content, std::string_view reasoning,
                                               int width) const {
  return botTag.Render("Zumira · ") + "\n" + render::reasoningBlock(reasoning, &reasoningSt) +
         render::formatDisplayContent(content, width > 0 ? width : this->width());
}

std::string chatScreen::headerBrandRow() const { return renderBrandBlock(brandAuthLine()); }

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

std::string chatScreen::footerLine() const {
  const term::Style grey = palette::Fg(palette::kGrey);
  std::string model = activeModel.empty() ? "—" : base::StripControls(activeModel);
  std::string cwd = footerCwd.empty() ? "." : base::StripControls(footerCwd);
  std::string branch = footerBranch.empty() ? "—" : base::StripControls(footerBranch);
  return grey.Render(model) + grey.Render(" · ") + grey.Render(cwd) + grey.Render(" · ") + grey.Render(branch);
}

// The footer and the line above it: the exit hint while a first Ctrl+C counts, the login status
// once the header has scrolled away, how to select text while the mouse is reported.
std::string chatScreen::footerView() const {
  const int screen_w = width();
  std::string above;
  if (lastInterruptAt) above = palette::Fg(palette::kRed).Bold().Render(chatKeys().HintFor(chatAction::kInterrupt));
  std::string line = footerLine();
  // First, so that a narrow screen cuts the directory rather than the status.
  if (vp.YOffset() > authRow_) line = brandAuthLine() + palette::Fg(palette::kGrey).Render(" · ") + line;
  if (welcomeLinkShown()) line += palette::Fg(palette::kGrey).Render(" · " + std::string(kSelectHint));
  return bgFull.Width(screen_w).Render(term::JoinVertical(term::kLeft, {above, term::Truncate(line, screen_w)}));
}

}  // namespace zumira::chat
