// One event of the chat-completions stream, decoded into what the answer assembler uses.
// Two decoders with the same meaning: a fast scanner specialised to this shape (used on the
// stream), and one over a generic JSON tree that serves as its reference in tests and fuzzing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zumira::model {

struct streamToolCallDelta {
  std::optional<int64_t> Index;  // "index"
  std::string ID;                // "id"
  std::string Type;              // "type"
  std::string Name;              // "function"."name"
  std::string Arguments;         // "function"."arguments"

  bool operator==(const streamToolCallDelta&) const = default;
};

struct streamDelta {
  std::string Role;                            // "role"
  std::string Content;                         // "content"
  std::string ReasoningContent;                // "reasoning_content"
  std::vector<streamToolCallDelta> ToolCalls;  // "tool_calls"

  bool operator==(const streamDelta&) const = default;
};

struct streamChunk {
  size_t Choices = 0;  // length of "choices"
  streamDelta Delta;   // "delta" of the first choice
  // A member of a decoded record appeared more than once (under the same name or names equal but
  // for case); only the fast decoder reports it.
  bool DuplicateMembers = false;

  // Empties the record, keeping the strings' capacity for reuse.
  void Clear();
};

// Decoding rules of both decoders: the payload must be valid JSON (RFC 8259, strings in valid
// UTF-8, no unpaired surrogate escapes, numbers that fit a double); members match their names
// exactly, else without regard to ASCII case; absent and null members leave fields empty; a member
// of the wrong type ("content": 5, "index": 1.5 or "1") makes the whole payload fail; unknown
// members are skipped; every choice and tool call is checked, only the first choice is kept.
// Returns false when the payload does not decode; a top-level null decodes with no choices.
bool decodeStreamChunk(std::string_view payload, streamChunk& out);
bool decodeStreamChunkGeneric(std::string_view payload, streamChunk& out);

}  // namespace zumira::model
