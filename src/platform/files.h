// File-system helpers with platform-worded errors ("open PATH: no such file or directory").
#pragma once

#include <sys/types.h>
#include <string>
#include <string_view>

#include "base/result.h"

namespace zumira::platform {

// Wrapped by every error caused by a missing file, so callers can test base::Is(err, ErrNotExist()).
const base::Error& ErrNotExist();
// "OP PATH: <the system's text for err>", wrapping ErrNotExist when err is ENOENT.
base::Error OsError(std::string_view op, const std::string& path, int err);

base::Result<std::string> ReadFile(const std::string& path);
// The file a chain of symbolic links ends at (which need not exist yet); path when it is no link.
std::string LinkTarget(const std::string& path);

// Writes the whole text to a temporary file in the same directory and renames it over path, so
// the file is either the old one or the whole new text. The directory must exist. A symbolic
// link is followed: the file it names is replaced and the link stays.
// Refused, with the file unchanged and no temporary file left: a file or directory that the
// running user may not write (CheckWritable), and a replacement that could not keep the old
// file's owner and group. The temporary file gets a random name, created exclusively; the plain
// temporary files of this user whose writer was killed are removed, nobody else's.
// A new file gets `mode`; an existing file keeps its mode.
base::Status WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode);
// The same for files that hold secrets: the file is 0600 afterwards, whatever it was before.
base::Status WritePrivateFile(const std::string& path, std::string_view data);
base::Status MkdirAll(const std::string& path, mode_t mode);
base::Status RemoveFile(const std::string& path);  // a missing file is no error
// Result: true when something exists at path; an error other than "does not exist" is returned.
base::Result<bool> PathExists(const std::string& path);

}  // namespace zumira::platform
