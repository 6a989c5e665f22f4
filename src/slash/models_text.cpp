/*
 * Builds text blocks about model profiles from a Config. Each function collects its lines in one
 * string and passes the whole through base::StripControls last, so the layout depends on that call
 * keeping line breaks.
 */
#include "slash/models_text.h"

#include "base/format.h"
#include "base/sanitize.h"
#include "base/strings.h"

namespace zumira::slash {

// The match is exact: an `active` with spaces around it stars no line.
std::string profileListLines(config::Config& cfg, const std::string& active) {
  std::string out;
  for (const auto& name : cfg.ModelNames()) out += (name == active ? "* " : "  ") + name + "\n";
  return base::StripControls(out);
}

std::string modelsStatusHead(config::Config& cfg, const std::string& path) {
  std::string out = "config: " + path + "\n";
  std::string active = base::Trim(cfg.Models.Active);
  if (active.empty()) return base::StripControls(out + "active: (none)\n");
  out += "active: " + active + "\n";
  // An active name without a profile still gets its "active:" line, just no details.
  if (auto p = cfg.Profile(active)) out += "  base_url: " + p->BaseURL + "\n  model: " + p->Model + "\n";
  return base::StripControls(out);
}

std::string profileAuthLines(config::Config& cfg) {
  std::string out;
  for (const auto& name : cfg.ModelNames())
    out += base::Format("  %s: %s\n", name, config::ProfileAuthLabel(cfg, name));
  return base::StripControls(out);
}

}  // namespace zumira::slash
