// The body of the tool loop's requests, built incrementally: the tool definitions are encoded
// (and their schemas checked) once per call and each message once, instead of re-encoding the
// whole growing request for every one of up to 24 requests. The bytes are those of
// encodeChatRequest for the same request.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "model/chat_records.h"
#include "model/msg.h"

namespace zumira::model {

class requestBodyBuilder {
 public:
  // Fails as encodeChatRequest would (a tool whose parameters are not valid JSON).
  static base::Result<requestBodyBuilder> Make(const std::string& model, const std::vector<chatToolDef>& tools,
                                               const std::string& tool_choice);
  base::Status Add(const chatMsg& m);
  std::string Body() const;

 private:
  std::string head_;  // {"model":…,"messages":[
  std::string msgs_;  // the encoded messages, comma-separated
  std::string tail_;  // ],"tools":…}
};

// Most bytes of earlier conversation (contents and reasoning) sent with one request: the latest
// user message and what follows it are always sent; older messages go first, oldest first.
inline constexpr size_t kMaxHistoryBytes = 2 << 20;

// The part of a history that a request carries: history[first..] (a message is sent whole or
// not at all, and the part starts with a user message when any is left out); dropped = first.
struct historyWindow {
  size_t first = 0;
};
historyWindow boundHistory(const std::vector<Msg>& history, size_t max_bytes = kMaxHistoryBytes);

// The note for the user when the request left out older messages ("" when none was left out).
std::string historyNotice(const historyWindow& w);

}  // namespace zumira::model
