/*
 * Assembles a chat request body from text pieces, so that adding a message does not encode the
 * earlier ones again. Make fixes the head and tail once, Add appends one encoded message, and Body
 * joins the three. The cuts depend on the exact layout encodeChatRequest writes, so each is
 * checked and a mismatch becomes an error. boundHistory separately picks where the sent history
 * starts.
 */
#include "model/request_body.h"

#include "base/format.h"

namespace zumira::model {
namespace {

constexpr std::string_view kNoToolsTail = R"(],"tools":null})";

base::Error layoutError() { return base::Error("chat request: unexpected body layout"); }

}  // namespace

base::Result<requestBodyBuilder> requestBodyBuilder::Make(const std::string& model,
                                                          const std::vector<chatToolDef>& tools,
                                                          const std::string& tool_choice) {
  chatReqTools empty;
  empty.Model = model;
  auto bare = encodeChatRequest(empty);
  if (!bare) return base::Fail(bare.error());
  if (!bare->ends_with(kNoToolsTail)) return base::Fail(layoutError());

  chatReqTools with_tools = empty;
  with_tools.Tools = tools;
  with_tools.ToolChoice = tool_choice;
  auto full = encodeChatRequest(with_tools);
  if (!full) return base::Fail(full.error());

  requestBodyBuilder b;
  // Without messages, what precedes the tail is the head, up to the "[" of the messages. The full
  // encoding must begin with the same head, and its remainder, with the tools, becomes the tail.
  b.head_ = bare->substr(0, bare->size() - kNoToolsTail.size());
  if (!full->starts_with(b.head_)) return base::Fail(layoutError());
  b.tail_ = full->substr(b.head_.size());
  return b;
}

base::Status requestBodyBuilder::Add(const chatMsg& m) {
  chatReqTools one;
  one.Messages.push_back(m);
  // The model name is not needed to cut out the message: any head of the same layout serves.
  auto text = encodeChatRequest(one);
  if (!text) return base::Fail(text.error());
  static constexpr std::string_view kHead = R"({"model":"","messages":[)";
  if (!text->starts_with(kHead) || !text->ends_with(kNoToolsTail)) return base::Fail(layoutError());
  if (!msgs_.empty()) msgs_ += ',';
  // Cuts X out of {"model":"","messages":[X],"tools":null}. Every check comes before msgs_
  // changes, so a failed Add leaves the body as it was.
  msgs_.append(*text, kHead.size(), text->size() - kHead.size() - kNoToolsTail.size());
  return base::Ok();
}

std::string requestBodyBuilder::Body() const {
  std::string out;
  out.reserve(head_.size() + msgs_.size() + tail_.size());
  out += head_;
  out += msgs_;
  out += tail_;
  return out;
}

historyWindow boundHistory(const std::vector<Msg>& history, size_t max_bytes) {
  size_t latest_user = history.size();
  for (size_t i = history.size(); i-- > 0;) {
    if (history[i].Role == "user") {
      latest_user = i;
      break;
    }
  }
  // Without a user message the last message takes that place; an empty history gives 0.
  if (latest_user == history.size()) latest_user = history.empty() ? 0 : history.size() - 1;
  // Whole messages before the latest user message, newest first, while they fit.
  size_t first = latest_user, used = 0;
  // The limit covers only messages before latest_user; those from it on are kept whatever their
  // size. With sizes 40, 30, 20 and a limit of 60, 20 and 30 fit, 40 exceeds the remaining 10, and
  // first is 1.
  while (first > 0) {
    const Msg& m = history[first - 1];
    size_t size = m.Content.size() + m.ReasoningContent.size();
    // used never exceeds max_bytes, so the subtraction cannot wrap.
    if (size > max_bytes - used) break;
    used += size;
    --first;
  }
  // A cut conversation starts with a user's message, as a conversation does.
  if (first > 0) {
    while (first < latest_user && history[first].Role != "user") ++first;
  }
  return historyWindow{first};
}

std::string historyNotice(const historyWindow& w) {
  // first is also the number of messages left out, so 0 means nothing was cut.
  if (w.first == 0) return "";
  return base::Format("对话较长：最早的 %d 条消息未再发送给模型", w.first);
}

}  // namespace zumira::model
