// `zumira man`, hidden: prints the manual page zumira(1), built from the command tree, the chat's
// help text and the files and variables below. The build installs its output.
#include <ostream>

#include "cli/command/manpage.h"
#include "cli/commands.h"
#include "slash/help.h"
#include "version/version.h"

namespace zumira::cli {
namespace {

// Supplies the parts of the page that the command tree does not hold. A section is a title, a body
// text and a list of term and description pairs: Chat fills the body and leaves the list empty,
// the other three do the reverse. The file and variable entries are plain literals, so a change to
// a path, a variable or a default elsewhere must be repeated here by hand.
command::ManPageInfo Info() {
  command::ManPageInfo info;
  info.source = "zumira " + version::VersionText();
  // Sections are kept in the order listed. The Chat body is taken from the same function that the
  // help command prints, so the two texts cannot drift apart.
  info.sections = {
      {"Chat",
       "In the chat (zumira without -p) and in a one-shot run, text starting with / is a command:\n\n" +
           slash::SlashHelpText(),
       {}},
      {"Files",
       "",
       {
           {"~/.zumira/config.json",
            "The configuration: model profiles, MCP servers, skill directories, updates "
            "(or the file named by --config)."},
           {"~/.zumira/.env",
            "Secrets beside the configuration, mode 0600, one NAME=value a line: model API keys and "
            "the order service token ZUMIRA_MCP_ORDER_TOKEN written by zumira login. A variable set "
            "in the environment wins over the file."},
           {"./.env, ./.zumira/.env", "In the working directory: only the variables the configuration names are read."},
           {"~/.zumira/skills, ./skills", "Skill directories read by default."},
           {"~/.zumira/logs/mcp.log", "Log of the MCP servers' traffic."},
           {"$XDG_DATA_HOME/.zumira/bin",
            "Where zumira install copies the program (~/.local/share when "
            "XDG_DATA_HOME is not set)."},
       }},
      {"Environment",
       "",
       {
           {"ZUMIRA_MCP_ORDER_TOKEN", "The order service token (normally kept in ~/.zumira/.env)."},
           {"ZUMIRA_AUTH_BASE_URL, ZUMIRA_ORDER_MCP_URL",
            "Replace the login site and the order service address, "
            "for development; read once at start, never from a .env file."},
           {"ZUMIRA_AMBIGUOUS_WIDTH",
            "narrow or wide: how many cells East Asian ambiguous characters take, instead "
            "of asking the terminal."},
           {"ZUMIRA_CHAT_TIMEOUT_MS, ZUMIRA_CHAT_STREAM_TIMEOUT_MS",
            "Time limits of a model request, in milliseconds."},
           {"ZUMIRA_LOGIN_TIMEOUT_MS", "How long zumira login waits for the browser, in milliseconds."},
           {"ZUMIRA_PASTE_KEY", "The key for zumira models auth paste-key when none is given on the command line."},
           {"HTTPS_PROXY, HTTP_PROXY, NO_PROXY", "Proxies, in either case; loopback addresses never use one."},
           {"BROWSER", "The program that opens the login page."},
           {"HOME, XDG_DATA_HOME", "Where the files above are."},
       }},
      {"Exit status",
       "",
       {
           {"0", "The command succeeded."},
           {"1", "It failed; the reason is printed on standard error."},
       }},
  };
  return info;
}

}  // namespace

void AddManCommand(command::Command& root) {
  auto& man = root.AddCommand("man", "打印手册页 zumira(1)（roff 格式）");
  // Hidden commands still count towards the name column of the usage text, but "man" has 3
  // characters against a minimum width of 11, so it never widens the listing.
  man.SetHidden(true)
      .SetArgs(command::ArgsRule::None())
      .SetAction([](command::Command& cmd, const std::vector<std::string>&) -> base::Status {
        // The page covers the whole program, so it starts from the root and not from this command.
        command::Command& top = cmd.Root();
        // Has to run before ManPage, which is given the tree as it stands at that moment.
        top.InitDefaults();
        // Info is called inside the action, so its texts are built only when the page is printed,
        // not whenever the command is registered.
        cmd.Out() << command::ManPage(top, Info());
        cmd.Out().flush();
        return base::Ok();
      });
}

}  // namespace zumira::cli
