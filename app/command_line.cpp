/*
 * Turns the program's argument words into a CommandLine and supplies the usage text shown for
 * --help or a usage error. Options are read left to right until the first word that is not an
 * option. That word and every word after it become the sub-command, whose first word must be one
 * of the five known command names. The first error stops the scan, so only one message is
 * reported.
 */
#include "app/command_line.h"

#include "app/startup.h"

namespace plotdesk {

const char* usageText() {
  // The exit codes listed at the end match the ExitCode values in commands.h, so a change to one
  // needs the same change in the other.
  return "Usage:\n"
         "  plotdesk [--home DIR] [--mode server|client|control|demo] [--headless]\n"
         "      Start the station. --mode skips the mode chooser for this run and stores\n"
         "      nothing; --headless runs without a display (mode from --mode, else the\n"
         "      stored mode when the chooser is locked off).\n"
         "      A server starts its status server with Status_Server_Enabled 1 (port\n"
         "      Status_Port, default 70) and its plot receiver with Plot_Receiver_Enabled 1\n"
         "      (on Ethernet_IP:Ethernet_Port); both keys in [QR_OptionSet]. A headless\n"
         "      client prints every change of the server's status it shows.\n"
         "  plotdesk --home DIR --init\n"
         "      Create the program folder and its settings files, print the folder.\n"
         "  plotdesk --home DIR config get SECTION KEY\n"
         "  plotdesk --home DIR config set SECTION KEY VALUE\n"
         "  plotdesk --home DIR config list\n"
         "      Read or write one setting, or list them all as [Section] Key=value.\n"
         "  plotdesk --home DIR dispose SRC... [--out DIR] [--timestamp NAME]\n"
         "      Dispose plot files as the job pipeline would; prints one line per output.\n"
         "  plotdesk --home DIR send FILE\n"
         "      Send one file over the configured machine link.\n"
         "  plotdesk --home DIR ic-preview FILE --out IMAGE.pbm\n"
         "      Write the print raster an inkjet-cutting job would carry.\n"
         "  plotdesk --home DIR settings\n"
         "      Edit the settings in the settings dialog alone (needs a display);\n"
         "      exit 0 after Save, 1 after Cancel.\n"
         "  plotdesk --version | --help\n"
         "\n"
         "The program folder is --home DIR, else $PLOTDESK_HOME, else\n"
         "$XDG_DATA_HOME/plotdesk (~/.local/share/plotdesk).\n"
         "Exit codes: 0 success, 1 failure or another instance running, 2 usage error,\n"
         "3 the chosen window is not available in this build.\n";
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine cl;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The lambda takes the next word as the option's value by advancing the loop index, so the for
    // loop's own ++i then steps past it. With no word left it records the error and yields
    // nothing.
    auto value = [&](const char* name) -> std::optional<std::string> {
      if (i + 1 >= args.size()) {
        cl.error = std::string(name) + " needs a value";
        return std::nullopt;
      }
      return args[++i];
    };
    if (a == "--home") {
      if (auto v = value("--home")) cl.home = *v;
    } else if (a.rfind("--home=", 0) == 0) {
      // "--home=" is 7 characters, so substr(7) keeps everything after the equals sign; a bare
      // "--home=" sets an empty home.
      cl.home = a.substr(7);
    } else if (a == "--mode" || a.rfind("--mode=", 0) == 0) {
      // Both spellings lead to one parse, since "--mode=" is also 7 characters long. An unknown
      // name leaves mode empty and records the error, e.g. "--mode=print" gives "unknown mode
      // 'print' ...".
      std::optional<std::string> v = a == "--mode" ? value("--mode") : std::optional(a.substr(7));
      if (v) {
        cl.mode = parseModeName(*v);
        if (!cl.mode) cl.error = "unknown mode '" + *v + "' (use server, client, control or demo)";
      }
    } else if (a == "--headless") {
      cl.headless = true;
    } else if (a == "--init") {
      cl.init = true;
    } else if (a == "--help" || a == "-h") {
      cl.help = true;
    } else if (a == "--version") {
      cl.version = true;
    } else if (!a.empty() && a[0] == '-') {
      cl.error = "unknown option '" + a + "'";
    } else {
      // Everything from the first non-option word on is kept for the command, including later
      // options such as "--out", which the command parses itself.
      cl.command.assign(args.begin() + static_cast<long>(i), args.end());
      break;
    }
    if (!cl.error.empty()) break;
  }
  // Only the command name is checked here; the command's own words are checked by its runner.
  if (cl.error.empty() && !cl.command.empty()) {
    const std::string& c = cl.command[0];
    if (c != "config" && c != "dispose" && c != "send" && c != "ic-preview" && c != "settings") {
      cl.error = "unknown command '" + c + "'";
    }
  }
  return cl;
}

}  // namespace plotdesk
