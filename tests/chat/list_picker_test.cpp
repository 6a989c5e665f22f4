// The list under the input as a component: its selection through row changes, its keys and the
// panel it draws.
#include "chat/list_picker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "term/layout.h"
#include "term/width.h"
#include "term/wrap.h"

namespace zumira::chat {
namespace {

using ::testing::HasSubstr;
using R = listPicker::result;

term::KeyMsg Key(term::KeyType type, bool shift = false) {
  term::KeyMsg k;
  k.type = type;
  k.shift = shift;
  return k;
}

std::vector<std::string> Rows(int n) {
  std::vector<std::string> rows;
  for (int i = 0; i < n; ++i) rows.push_back("row " + std::to_string(i));
  return rows;
}

TEST(ListPicker, SelectionWrapsAndStaysInRangeWhenTheRowsChange) {
  listPicker list("标题", listKeys("执行", "上一条"));
  EXPECT_EQ(list.Update(Key(term::KeyType::kDown)), R::kNone);  // empty: no key is the list's
  EXPECT_EQ(list.View(40), "");
  list.SetRows(Rows(3));
  EXPECT_EQ(list.Update(Key(term::KeyType::kUp)), R::kMoved);
  EXPECT_EQ(list.Selected(), 2);
  EXPECT_EQ(list.Update(Key(term::KeyType::kDown)), R::kMoved);
  EXPECT_EQ(list.Selected(), 0);
  EXPECT_EQ(list.Update(Key(term::KeyType::kTab, true)), R::kMoved);
  EXPECT_EQ(list.Selected(), 2);
  list.SetRows(Rows(2));
  EXPECT_EQ(list.Selected(), 1);
  list.SetRows(Rows(1));
  EXPECT_EQ(list.Update(Key(term::KeyType::kUp)), R::kNone);  // nothing to move to
  EXPECT_EQ(list.Selected(), 0);
  EXPECT_EQ(list.Update(Key(term::KeyType::kTab)), R::kFill);
  EXPECT_EQ(list.Update(Key(term::KeyType::kEnter)), R::kSubmit);
  EXPECT_EQ(list.Update(Key(term::KeyType::kEsc)), R::kCancel);
  EXPECT_EQ(list.Update(Key(term::KeyType::kLeft)), R::kNone);
}

// A panel takes the lines it needs: eleven for a long list, fewer for a short one or where the
// screen has fewer to spare (then fewer entries, at least the selected one, and the count).
TEST(ListPicker, PanelOfTheLinesItNeedsWithTheHintOfItsKeys) {
  listPicker list("标题", listKeys("执行", "上一条"));
  list.SetRows(Rows(10));
  list.Move(-1);
  std::string panel = term::StripEscapes(list.View(60));
  EXPECT_EQ(term::BlockHeight(panel), 11);
  // Eight shown, the window moved down to the selected one.
  EXPECT_THAT(panel, HasSubstr("› row 9"));
  EXPECT_THAT(panel, HasSubstr("  row 2"));
  EXPECT_THAT(panel, testing::Not(HasSubstr("row 1")));
  EXPECT_THAT(panel, HasSubstr("… 共 10 条"));
  EXPECT_THAT(panel, HasSubstr("↑↓ 选择 · Enter 执行 · Tab 确认填入 · Shift+Tab 上一条"));

  listPicker few("标题", listKeys("切换"));
  few.SetRows(Rows(2));
  panel = term::StripEscapes(few.View(60));
  EXPECT_EQ(term::BlockHeight(panel), 4);
  EXPECT_THAT(panel, HasSubstr("› row 0"));
  EXPECT_THAT(panel, HasSubstr("↑↓ 选择 · Enter 切换 · Tab 确认填入"));

  struct Case {
    int maxLines, height;
    const char* first;  // the first entry shown
  } cases[] = {{11, 11, "  row 2"}, {7, 7, "  row 6"}, {4, 4, "› row 9"}, {1, 4, "› row 9"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.maxLines);
    panel = term::StripEscapes(list.View(60, c.maxLines));
    EXPECT_EQ(term::BlockHeight(panel), c.height);
    EXPECT_EQ(term::SplitLines(panel)[1].substr(0, std::string_view(c.first).size()), c.first);
    EXPECT_THAT(panel, HasSubstr("› row 9"));
    EXPECT_THAT(panel, HasSubstr("… 共 10 条"));
  }
}

// A panel narrower than its rows cuts each one (title, entries, hint) to the width with "…"; none
// wraps onto a line of its own.
TEST(ListPicker, RowsWiderThanThePanelAreCutNotWrapped) {
  listPicker list("指令候选（非输入框）很长的标题", listKeys("执行", "上一条"));
  list.SetRows({"short", "/model               列出或切换 models.profiles 中的模型"});
  const int width = 24;
  const std::string panel = term::StripEscapes(list.View(width));
  std::vector<std::string> lines;
  for (auto l : term::SplitLines(panel)) {
    EXPECT_LE(term::StringWidth(l), width) << l;
    lines.emplace_back(l.substr(0, l.find_last_not_of(' ') + 1));  // without the padding
  }
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "指令候选（非输入框）很…");
  EXPECT_EQ(lines[1], "› short");
  EXPECT_EQ(lines[2], "  /model               …");
  EXPECT_EQ(lines[3], "↑↓ 选择 · Enter 执行");  // the hint drops whole items
}

TEST(ListPicker, HintFittedToTheWidthDropsWholeItems) {
  struct Case {
    int width;
    std::string want;
  } cases[] = {
      {60, "↑↓ 选择 · Enter 执行 · Tab 确认填入"},
      {35, "↑↓ 选择 · Enter 执行 · Tab 确认填入"},  // exactly
      {34, "↑↓ 选择 · Enter 执行"},
      {7, "↑↓ 选择"},
      {5, "↑↓ …"},
  };
  for (const auto& c : cases) EXPECT_EQ(fitHint("↑↓ 选择 · Enter 执行 · Tab 确认填入", c.width), c.want) << c.width;
}

}  // namespace
}  // namespace zumira::chat
