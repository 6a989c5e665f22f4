/*
 * Assembles an assistant message from event-stream bytes. Feed cuts the chunks into lines,
 * HandleLine decodes those that carry data, and Apply appends each delta to the collected text and
 * tool calls. Finish moves these out, so it belongs after the last Feed and is called once.
 */
#include "model/chat_stream.h"

#include "base/format.h"
#include "base/strings.h"

namespace zumira::model {

ChatStreamParser::ChatStreamParser(ReasoningFunc on_reasoning) : on_reasoning_(std::move(on_reasoning)) {}

// Lines after "[DONE]" in the same chunk may still reach HandleLine, which ignores them because
// done_ is set.
bool ChatStreamParser::Feed(std::string_view chunk) {
  if (done_) return false;
  lines_.Feed(chunk, [this](std::string_view line) { HandleLine(line); });
  return !done_ && !lines_.Overflowed();
}

void ChatStreamParser::HandleLine(std::string_view line) {
  if (done_ || line.empty() || line.front() == ':') return;
  constexpr std::string_view kPrefix = "data: ";
  if (!line.starts_with(kPrefix)) return;  // "event:", "id:", "data:" without the blank, …
  std::string_view payload = base::TrimView(line.substr(kPrefix.size()));
  if (payload == "[DONE]") {
    done_ = true;
    return;
  }
  // An event that cannot be decoded or has no choices is skipped, and the stream goes on.
  if (!decodeStreamChunk(payload, event_) || event_.Choices == 0) return;
  Apply(event_.Delta);
}

void ChatStreamParser::Apply(const streamDelta& d) {
  // The first role that is not empty stays.
  if (role_.empty()) role_ = d.Role;
  if (!d.ReasoningContent.empty()) {
    reasoning_.append(d.ReasoningContent);
    if (on_reasoning_) on_reasoning_(reasoning_);
  }
  content_.append(d.Content);
  for (const auto& tc : d.ToolCalls) {
    // Fragments without an index belong to call 0. Pieces of one index are joined in order of
    // arrival: {"a" and then :1} give {"a":1}.
    toolAcc& acc = tools_[tc.Index.value_or(0)];
    acc.id.append(tc.ID);
    acc.typ.append(tc.Type);
    acc.name.append(tc.Name);
    acc.args.append(tc.Arguments);
  }
}

base::Result<assistantMessage> ChatStreamParser::Finish() {
  lines_.Finish();  // a line without its "\n" is incomplete: dropped
  done_ = true;
  if (lines_.Overflowed()) {
    return base::Fail(base::Format("event-stream line longer than %d bytes", net::kMaxEventLineBytes));
  }
  // A tool call or reasoning alone is enough for an answer.
  if (base::IsBlank(content_) && tools_.empty() && base::IsBlank(reasoning_)) return base::Fail("空流式响应");
  assistantMessage out;
  out.Role = role_.empty() ? "assistant" : std::move(role_);
  out.Content = std::move(content_);
  out.ReasoningContent = std::move(reasoning_);
  // The map runs in ascending index order, so calls first seen as 2, 0 come out as 0, 2.
  for (auto& [index, acc] : tools_) {
    toolCallPart part;
    part.ID = std::move(acc.id);
    part.Type = acc.typ.empty() ? "function" : std::move(acc.typ);
    part.Function.Name = std::move(acc.name);
    part.Function.Arguments = std::move(acc.args);
    out.ToolCalls.push_back(std::move(part));
  }
  tools_.clear();
  return out;
}

}  // namespace zumira::model
