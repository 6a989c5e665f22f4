// The one-line status of an update check, as the chat's status line and `version --check` show it.
#pragma once

#include <string>

#include "base/error.h"
#include "updater/check.h"

namespace zumira::updater {

enum UIStatusKind : int {
  StatusOutdated = 0,   // a newer release exists
  StatusLatest = 1,     // up to date
  StatusAhead = 2,      // running version newer than the manifest's
  StatusDev = 3,        // development build, nothing compared
  StatusNoVersion = 4,  // the manifest names no version
  StatusFailed = 5,     // the check did not complete
};

struct UIStatus {
  UIStatusKind Kind = StatusFailed;
  std::string Message;

  // Drawn in the accent colour: only a newer release is.
  bool Accent() const { return Kind == StatusOutdated; }
};

// The status of a check's outcome; either pointer may be null.
UIStatus UIStatusFromCheck(const Result* res, const base::Error* err);
UIStatus UIStatusFromCheck(const base::Result<Result>& outcome);

// "发现新版本 …（当前 …）" followed by the upgrade command (with_command) or the notice that the
// upgrade follows.
UIStatus UIStatusOutdated(const Result& res, bool with_command);

}  // namespace zumira::updater
