// What the chat does around a turn besides the transcript: the payment panel that shows a reply's
// QR whole when the transcript cannot, /pay that opens it again, the messages queued during a
// turn, and the line for orders a turn created or cancelled without finishing.
#include <algorithm>

#include "base/format.h"
#include "base/sanitize.h"
#include "base/strings.h"
#include "chat/palette.h"
#include "chat/screen.h"
#include "render/qr.h"
#include "term/width.h"

namespace zumira::chat {

namespace {

// The conversation's newest payment block that has a drawing.
std::optional<render::payBlock> LatestPayBlock(const std::vector<model::Msg>& history) {
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (it->Role == "user") continue;
    if (auto b = render::findPayBlock(it->Content); b && !b->drawing.empty()) return b;
  }
  return std::nullopt;
}

}  // namespace

void chatScreen::revealPayBlock(const model::Msg& reply) {
  auto block = render::findPayBlock(reply.Content);
  if (!block || block->drawing.empty()) return;
  // The block at the end of the reply, with the marker, the link and the empty line after it.
  const int tw = transcriptWidth();
  int rows = static_cast<int>(block->drawing.size()) + 2;
  if (!block->url.empty()) rows += (term::StringWidth(block->url) + tw - 1) / tw;
  const int room = std::max(height() - belowRows_, 3);
  if (render::payDrawingWidth(block->drawing) <= tw && rows <= room) {
    scrollToEnd();
  } else {
    payPanel_ = true;
  }
}

term::Cmd chatScreen::handlePayCommand() {
  payPanel_ = LatestPayBlock(history).has_value();
  return {};
}

std::string chatScreen::payPanelView() const {
  const int screen_w = width(), screen_h = height();
  auto block = LatestPayBlock(history);
  if (!block) return term::Place(screen_w, screen_h, term::kLeft, term::kTop, "");
  const term::Style grey = palette::Fg(palette::kGrey);

  std::string title = palette::Fg(palette::kAccent).Bold().Render("【扫码支付】");
  if (std::string id = orderReg.LatestOrderID(); !id.empty()) title += grey.Render("  订单 " + base::StripControls(id));
  std::vector<std::string> link;
  if (!block->url.empty()) link.push_back(term::Box().Width(screen_w).Render(render::payLinkText(block->url)));
  std::string hint = grey.Render(chatKeys().HintFor(chatAction::kClosePay));

  const int needW = render::payDrawingWidth(block->drawing);
  const int needH = static_cast<int>(block->drawing.size());
  const int fixed = 2 + (link.empty() ? 0 : term::BlockHeight(link[0]));
  std::vector<std::string> rows{title};
  if (needW > screen_w) {
    rows.push_back(render::qrTooNarrowLine(needW));
  } else if (needH + fixed > screen_h) {
    rows.push_back(base::Format("终端太矮，二维码需要 %d 行", needH + fixed));
  } else {
    // Empty lines around the drawing where the screen has room for them.
    bool airy = needH + fixed + 2 <= screen_h;
    if (airy) rows.push_back("");
    for (const auto& l : block->drawing) {
      rows.push_back(l.find("\x1b[") == std::string::npos ? render::payQRLineStyle().Render(l) : l);
    }
    if (airy) rows.push_back("");
  }
  for (auto& l : link) rows.push_back(std::move(l));
  rows.push_back(hint);
  return term::Place(screen_w, screen_h, term::kLeft, term::kTop,
                     term::Box().Width(screen_w).Render(base::JoinStrings(rows, "\n")));
}

term::Cmd chatScreen::sendQueued() {
  // Lines that answer at once (slash commands) do not hold up the rest.
  while (!queued.empty() && !turn_ && !inAuthFlow()) {
    std::string next = std::move(queued.front());
    queued.erase(queued.begin());
    if (term::Cmd cmd = submitText(std::move(next))) return cmd;
  }
  return {};
}

std::string chatScreen::unfinishedOrdersNote(const model::OrderRegistry& before, const model::OrderRegistry& after) {
  std::vector<std::string> parts;
  for (const auto& e : after.orders()) {
    auto was = std::find_if(before.orders().begin(), before.orders().end(),
                            [&](const model::orderEntry& b) { return b.id == e.id; });
    std::string id = base::StripControls(e.id);
    if (was == before.orders().end()) {
      parts.push_back(base::Format("订单 %s 已创建（%s）", id, e.cancelled ? "已取消" : "待支付"));
    } else if (e.cancelled && !was->cancelled) {
      parts.push_back(base::Format("订单 %s 已取消", id));
    }
  }
  if (parts.empty()) return "";
  return "本轮请求未完成，但点单服务已处理：" + base::JoinStrings(parts, "；") + "。";
}

}  // namespace zumira::chat
