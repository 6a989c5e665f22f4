/*
 * Trims the version setting once, on first use, and hands out that same string afterwards.
 */
#include "version/version.h"

#include "base/strings.h"
#include "env/build_settings.h"

namespace zumira::version {

const std::string& Version() {
  static const std::string v = base::Trim(env::build::kVersion);
  return v;
}

std::string VersionText() {
  const std::string& v = Version();
  return v.empty() ? "dev" : v;
}

}  // namespace zumira::version
