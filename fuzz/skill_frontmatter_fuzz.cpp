// Arbitrary SKILL.md text through the front-matter parser (YAML between "---" separators).
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/strings.h"
#include "fuzz_support.h"
#include "skills/skills.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zumira;
  using fuzz::Check;
  // Built with an explicit length, so NUL bytes in the input stay in the text.
  std::string text(reinterpret_cast<const char*>(data), size);
  skills::Skill s = skills::parseText(text, "/skills/fuzzing/SKILL.md");
  Check(s.Path == "/skills/fuzzing/SKILL.md", "path changed");
  Check(base::Trim(s.Body) == s.Body, "body not trimmed");
  // Holds for empty input too, so a name must come out even when the text supplies none.
  Check(!base::IsBlank(s.Name), "blank name");
  Check(s.Body.size() <= text.size(), "body longer than the file");
  return 0;
}
