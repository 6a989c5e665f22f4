// The body of the tool loop's requests, built incrementally: the tool definitions are encoded
// (and their schemas checked) once per call and each message once, instead of re-encoding the
// whole growing request for every one of up to 24 requests. The bytes are those of
// encodeChatRequest for the same request.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "model/chat_records.h"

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

}  // namespace zumira::model
