// The welcome guide under the chat's header: a boxed greeting and numbered steps, commands
// highlighted, and a link to the official site that is both a terminal hyperlink and a target
// for a left click.
#include "chat/welcome.h"

#include <algorithm>

#include "base/strings.h"
#include "chat/palette.h"
#include "chat/screen.h"
#include "env/vars.h"
#include "term/layout.h"
#include "term/width.h"
#include "term/wrap.h"

namespace zumira::chat {

namespace {

constexpr const char* kGreeting = "欢迎来到岚栖咖啡CLI!";
constexpr const char* kLinkLabel = "点击跳转官网>";

term::Style Muted() { return palette::Fg(palette::kLightGrey); }
term::Style Accent() { return palette::Fg(palette::kAccent).Bold(); }

welcomeRow Parts(std::vector<welcomePart> parts) { return {welcomeRowParts, std::move(parts)}; }
welcomePart T(std::string s) { return {welcomePartText, std::move(s)}; }
welcomePart C(std::string s) { return {welcomePartCmd, std::move(s)}; }
welcomePart L(std::string s) { return {welcomePartLink, std::move(s)}; }

}  // namespace

// The position in this list is the row number used by the link lookup and the prefix height. A row
// that wraps should begin with a text part, since its hanging indent is taken from there.
std::vector<welcomeRow> welcomeGuideRows() {
  return {
      {welcomeRowTitle, {}},
      {welcomeRowBlank, {}},
      Parts({T("1、获取Token：")}),
      Parts({T("   - 方式1-输入 "), C("/login"), T(" 或执行 "), C("zumira login"),
             T("：浏览器登录获取 Token，并自动写入配置")}),
      Parts({T("   - 方式2-前往岚栖咖啡AI开放平台官网手动申请 "), L(kLinkLabel)}),
      Parts({T("2、配置LLM模型：")}),
      Parts({T("   - 输入以下指令配置模型："), C("/models add"),
             T(" <名称> --base-url <地址> --model <ID> --api-key <密钥> [--set-active]")}),
      Parts({T("   - 输入以下指令管理模型：查看/切换 "), C("/model"), T("，状态 "), C("/models status"), T("，帮助 "),
             C("/models")}),
      Parts({T("3、您可以通过快捷指令一句下单，eg. \"帮我在岚栖咖啡国贸店点一杯大杯热拿铁\"")}),
      Parts({T("4、您可以通过 "), C("/store"), T(" -门店、"), C("/menu"), T(" -推荐饮品菜单")}),
      Parts({T("5、如有任何问题，可以输入"), C("/help"), T(" 获取帮助文档")}),
  };
}

std::string renderWelcomeTitle(const term::Style& style) {
  term::Border dotted{"┄", "┄", "┆", "┆", "┌", "┐", "└", "┘"};
  return term::Box().Padding(0, 2).Border(dotted, palette::Fg(palette::kGrey)).Render(style.Render(kGreeting));
}

std::string welcomeHyperlink(std::string_view url, std::string_view label) {
  return term::Hyperlink(url, palette::Fg(palette::kAccent).Underline().Render(label));
}

std::string renderWelcomePart(const welcomePart& part) {
  switch (part.Kind) {
    case welcomePartCmd: return Accent().Render(part.Text);
    // The label drawn is the constant, not the part's text, while the click test searches for the
    // part's text. The two must stay equal or clicks miss the link.
    case welcomePartLink: return welcomeHyperlink(env::Current().OfficialMCPURL, kLinkLabel);
    default: return Muted().Render(part.Text);
  }
}

namespace {

// The bytes of a row's leading spaces and list marker ("- " or "3、"): wrapped text lines up
// after them.
size_t markerBytes(std::string_view text) {
  // For "   - " the result is 5 bytes, and for "3、" it is 4, one digit and three bytes of UTF-8.
  // Text of spaces only is all marker, and text without a marker gives just its leading spaces.
  size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return text.size();
  if (text.substr(i).starts_with("- ")) return i + 2;
  size_t digits = i;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  constexpr std::string_view kComma = "、";
  if (digits > i && text.substr(digits).starts_with(kComma)) return digits + kComma.size();
  return i;
}

// Continuation lines keep no more than this many cells of text; a narrower screen wraps the row
// without the hanging indent.
constexpr int kMinHangingText = 16;

// Only the text after the marker is wrapped, to the width left beside it. At width 40 a row
// starting with "   - " wraps at 35 cells and its further lines begin with 5 spaces.
std::string renderWelcomeParts(const std::vector<welcomePart>& parts, int width) {
  std::string_view lead;
  if (!parts.empty() && parts.front().Kind == welcomePartText) lead = parts.front().Text;
  std::string_view marker = lead.substr(0, markerBytes(lead));
  // Counted in cells, not bytes, because it becomes a number of spaces and is taken from the
  // width.
  int indent = term::StringWidth(marker);
  // At width 20 an indent of 5 would leave 15 cells, so the marker is emptied and goes back into
  // the wrapped text.
  if (width - indent < kMinHangingText) {
    indent = 0;
    marker = "";
  }
  std::string text = Muted().Render(lead.substr(marker.size()));
  // A leading text part has already been added without its marker, so the loop skips it. Without
  // one, it starts at the first part.
  for (size_t i = lead.empty() ? 0 : 1; i < parts.size(); ++i) text += renderWelcomePart(parts[i]);
  const std::string wrapped = term::Wrap(text, width - indent);
  const auto lines = term::SplitLines(wrapped);
  std::string out = marker.empty() ? "" : Muted().Render(marker);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\n" + std::string(static_cast<size_t>(indent), ' ');
    out += lines[i];
  }
  return out;
}

}  // namespace

std::string renderWelcomeRow(const welcomeRow& row, int width, const term::Style& title) {
  switch (row.Kind) {
    case welcomeRowTitle: return renderWelcomeTitle(title);
    case welcomeRowBlank: return "";
    case welcomeRowParts: return renderWelcomeParts(row.Parts, width);
  }
  return "";
}

// Returns one entry per row, but an entry may hold several screen lines: the boxed title does, and
// so does a wrapped row. A width of zero or less counts as 80.
std::vector<std::string> chatScreen::welcomeGuideLines(int width) const {
  if (width <= 0) width = 80;
  std::vector<std::string> lines;
  for (const auto& row : welcomeGuideRows()) lines.push_back(renderWelcomeRow(row, width, titleSt));
  return lines;
}

std::string chatScreen::welcomeGuideView() const { return base::JoinStrings(welcomeGuideLines(width()), "\n"); }

// Finds the first link part, or returns -1 and leaves the label untouched. A null label is allowed
// when only the row is wanted.
int welcomeLinkRowIndex(std::string* label) {
  auto rows = welcomeGuideRows();
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].Kind != welcomeRowParts) continue;
    for (const auto& p : rows[r].Parts) {
      if (p.Kind == welcomePartLink) {
        if (label) *label = p.Text;
        return static_cast<int>(r);
      }
    }
  }
  return -1;
}

int chatScreen::welcomeGuideLineIndexForRow(int row) const {
  // The upper bound is the number of rows, which is valid as a count of entries above but not as
  // an index into them.
  return std::clamp(row, 0, static_cast<int>(welcomeGuideRows().size()));
}

// Rebuilds the top block as buildTopBlock() stacks it, down to the given number of entries, and
// measures it. The link is in row 4, so entries 0 to 3 are stacked and the height is the
// zero-based line where its entry starts. A change to either stack must be made in both.
int chatScreen::welcomeGuidePrefixHeight(int entries) const {
  int screen_w = width();
  std::vector<std::string> blocks{headerBrandRow(), ""};
  if (entries > 0) {
    auto lines = welcomeGuideLines(screen_w);
    std::string joined;
    for (int i = 0; i < entries && i < static_cast<int>(lines.size()); ++i) {
      if (i) joined += '\n';
      joined += lines[static_cast<size_t>(i)];
    }
    blocks.push_back(joined);
  }
  std::string stack = term::Box().Width(screen_w).Render(term::JoinVertical(term::kLeft, blocks));
  return term::BlockHeight(stack);
}

bool welcomeLinkHitOnRendered(std::string_view entry, int top, int x, int y, std::string_view label) {
  auto lines = term::SplitLines(entry);
  for (size_t k = 0; k < lines.size(); ++k) {
    if (y != top + static_cast<int>(k)) continue;
    // Escapes are removed first so that the byte position can be turned into the cell the user
    // sees.
    std::string plain = term::StripEscapes(lines[k]);
    int q = term::StringWidth(label);
    for (size_t at = plain.find(label); at != std::string::npos; at = plain.find(label, at + 1)) {
      int p = term::StringWidth(std::string_view(plain).substr(0, at));
      // The range is half open: a label 13 cells wide starting at cell 40 answers to cells 40 to
      // 52.
      if (p <= x && x < p + q) return true;
    }
  }
  return false;
}

int chatScreen::welcomeLinkLine(std::string* label) const {
  int r = welcomeLinkRowIndex(label);
  if (r < 0) return -1;
  return welcomeGuidePrefixHeight(welcomeGuideLineIndexForRow(r));
}

std::string chatScreen::welcomeLinkURLAt(int x, int y) const {
  // The guide scrolls with the transcript, which starts on the top row unless the screen is too
  // short for the layout.
  y += topCut_;
  // Tested before the scroll offset is added, so that clicks on the input box or the footer never
  // count as hits on transcript lines.
  if (y < 0 || y >= vp.Height()) return "";
  std::string label;
  int top = welcomeLinkLine(&label);
  if (top < 0) return "";
  const auto entries = welcomeGuideLines(width());
  const auto& entry = entries[static_cast<size_t>(welcomeGuideLineIndexForRow(welcomeLinkRowIndex(nullptr)))];
  if (!welcomeLinkHitOnRendered(entry, top, x, y + vp.YOffset(), label)) return "";
  return env::Current().OfficialMCPURL;
}

}  // namespace zumira::chat
