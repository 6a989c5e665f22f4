// /resume: the newest saved conversations, and going on with one of them.
#include "base/format.h"
#include "base/number_text.h"
#include "model/conversation_store.h"
#include "slash/slash.h"

namespace zumira::slash {
namespace {

constexpr size_t kResumeListed = 10;
constexpr size_t kPromptChars = 24;

}  // namespace

// /resume lists the newest saved conversations (the chat opens its picker instead); /resume <序号>
// goes on with one of them.
slashResult resumeSlash(session::chatModel& m, const std::vector<std::string>& args) {
  model::ConversationList list = model::ListConversations(m.conversationsDir());
  std::string problems;
  for (const auto& p : list.problems) problems += p + "\n";
  if (list.items.size() > kResumeListed) list.items.resize(kResumeListed);
  if (args.empty()) {
    if (list.items.empty()) return slashAnswer(problems + "没有已保存的对话。");
    std::string text = problems + "最近的对话：\n";
    for (size_t i = 0; i < list.items.size(); ++i) {
      text += base::Format("  %d. %s\n", i + 1, model::ConversationLabel(list.items[i], kPromptChars));
    }
    slashResult r = slashAnswer(text + "用 /resume <序号> 继续其中一个对话。");
    r.showResume = true;
    return r;
  }
  auto n = args.size() == 1 ? base::ParseIntText(args[0]) : base::Result<int64_t>(base::Fail("usage"));
  if (!n || *n < 1 || static_cast<size_t>(*n) > list.items.size()) {
    return slashAnswer("用法：/resume [序号]，序号见 /resume 列出的对话。");
  }
  m.resumeConversation(list.items[static_cast<size_t>(*n) - 1]);
  slashResult r;
  r.handled = true;
  r.cleared = true;  // the transcript is the resumed conversation's
  return r;
}

}  // namespace zumira::slash
