/*
 * Builds a shell line that puts a directory in front of PATH and adds it to the start-up files
 * under a home directory. EnsureProfilePath builds the line before it touches a file, so a
 * rejected directory name changes nothing. AppendLineOnce then handles each file in turn and skips
 * one that already has the line, which makes repeated runs harmless.
 */
#include "platform/path_env.h"

#include "base/format.h"
#include "base/strings.h"
#include "platform/executable.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace zumira::platform {
namespace {

bool HasLine(std::string_view text, std::string_view line) {
  for (const auto& l : base::Split(text, "\n")) {
    if (base::TrimView(l) == line) return true;
  }
  return false;
}

base::Status AppendLineOnce(const std::string& file, const std::string& line, bool& changed) {
  changed = false;
  std::string target = file;
  // When the path cannot be resolved, it is used as given and the read below decides what happens.
  if (auto resolved = EvalSymlinks(file)) target = *resolved;
  std::string text;
  if (auto old = ReadFile(target)) {
    text = std::move(*old);
  } else if (!base::Is(old.error(), ErrNotExist())) {
    // Any other read error must stop here; going on with empty text would replace the user's file
    // with this one line.
    return base::Fail(old.error());
  }
  if (HasLine(text, line)) return base::Ok();
  // Without this, the new line would be glued to an unterminated last line.
  if (!text.empty() && !text.ends_with('\n')) text += '\n';
  text += line + "\n";
  if (auto st = WriteFileAtomic(target, text, 0644); !st) return st;
  changed = true;
  return base::Ok();
}

}  // namespace

std::string ShellSingleQuote(std::string_view s) { return "'" + base::ReplaceAll(s, "'", "'\\''") + "'"; }

base::Result<std::string> ProfilePathLine(const std::string& dir) {
  for (unsigned char c : dir) {
    // A colon would split the entry in PATH; a line break would end the line early.
    if (c < 0x20 || c == 0x7f || c == kPathListSeparator) {
      return base::Fail(base::MakeError("目录名含有冒号、换行或控制字符，无法加入 PATH: %q", dir));
    }
  }
  std::string q = ShellSingleQuote(dir);
  // The colons around ${PATH} let one pattern match a first, middle or last entry: "/opt/x:/bin"
  // is tested as ":/opt/x:/bin:".
  return "case \":${PATH}:\" in *:" + q + ":*) ;; *) PATH=" + q + ":\"${PATH}\"; export PATH ;; esac  " +
         std::string(kPathLineMarker);
}

std::vector<std::string> ProfileFiles(const std::string& home) {
  std::vector<std::string> out{Join(home, ".profile")};
  for (const char* name : {".bashrc", ".zshrc"}) {
    std::string path = Join(home, name);
    auto exists = PathExists(path);
    if (exists && *exists) out.push_back(path);
  }
  return out;
}

ProfilePathOutcome EnsureProfilePath(const std::string& home, const std::string& dir) {
  ProfilePathOutcome out;
  auto line = ProfilePathLine(dir);
  if (!line) {
    out.status = base::Fail(line.error());
    return out;
  }
  for (const auto& file : ProfileFiles(home)) {
    bool changed = false;
    if (auto st = AppendLineOnce(file, *line, changed); !st) {
      // Stops at the first failure; files already rewritten stay so and remain listed in
      // out.changed.
      out.status = st;
      out.file = file;
      return out;
    }
    if (changed) out.changed.push_back(file);
  }
  return out;
}

}  // namespace zumira::platform
