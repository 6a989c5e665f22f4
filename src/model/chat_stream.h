// Incremental assembler of a streamed chat-completions answer: fed with the raw event-stream
// bytes in chunks of any size, it collects role, content, reasoning text and tool calls, and
// reports the reasoning so far after every reasoning fragment. Independent of any transport.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "model/chat_records.h"
#include "model/msg.h"
#include "model/stream_chunk.h"
#include "net/line_splitter.h"

namespace zumira::model {

class ChatStreamParser {
 public:
  // on_reasoning may be empty; it receives a view of the whole reasoning text received so far.
  explicit ChatStreamParser(ReasoningFunc on_reasoning = nullptr);

  // Consumes a piece of the stream. Returns false once "data: [DONE]" was seen or a line longer
  // than net::kMaxEventLineBytes arrived; the rest of the input is ignored from then on.
  bool Feed(std::string_view chunk);
  bool Done() const { return done_; }

  // Ends the stream (a line cut off at the end is dropped) and returns the answer, or "空流式响应"
  // when nothing usable arrived, or the overlong line's error. The parser is spent afterwards.
  base::Result<assistantMessage> Finish();

 private:
  // One streamed tool call, keyed by its "index".
  struct toolAcc {
    std::string id, typ, name, args;
  };

  void HandleLine(std::string_view line);
  void Apply(const streamDelta& d);

  ReasoningFunc on_reasoning_;
  net::LineSplitter lines_{net::LineSplitter::Options{.strip_cr = true, .max_line = net::kMaxEventLineBytes}};
  streamChunk event_;  // decoding scratch, reused for every event
  bool done_ = false;
  std::string role_, content_, reasoning_;
  std::map<int64_t, toolAcc> tools_;
};

}  // namespace zumira::model
