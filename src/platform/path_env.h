// The persistent search-path change for new shells: one marked line in the shell start-up files
// that puts a directory in front of PATH.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zumira::platform {

inline constexpr char kPathListSeparator = ':';
inline constexpr std::string_view kPathLineMarker = "# added by zumira install";

// Text single-quoted for sh: 'it'\''s' for it's. Nothing inside can expand or end the word.
std::string ShellSingleQuote(std::string_view s);

// The line for dir: adds it in front of PATH unless PATH already holds it, followed by the
// marker. Fails for a directory that holds a colon (the PATH separator), a line break or another
// control character.
base::Result<std::string> ProfilePathLine(const std::string& dir);

// The start-up files the line goes to: ~/.profile always, ~/.bashrc and ~/.zshrc where they
// exist.
std::vector<std::string> ProfileFiles(const std::string& home);

struct ProfilePathOutcome {
  base::Status status;
  std::string file;                  // the file that failed, when status is an error
  std::vector<std::string> changed;  // the files the line was appended to
};

// Appends ProfilePathLine(dir) to every file of ProfileFiles that does not already hold that
// line, creating ~/.profile when missing (mode 0644). A file is rewritten whole through a
// temporary file and a rename (at the target of a symbolic link, which stays a link).
ProfilePathOutcome EnsureProfilePath(const std::string& home, const std::string& dir);

}  // namespace zumira::platform
