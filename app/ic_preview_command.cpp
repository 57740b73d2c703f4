/*
 * Writes the inkjet-cutting print raster of one file. It loads the drawing with the link settings,
 * plans the job, renders a PBM, writes it atomically and prints the output path. An error at any
 * stage ends the run with exit code 1.
 */
#include "app/ic_preview_command.h"

#include "app/commands.h"
#include "app/link_settings_reader.h"
#include "links/ic_job.h"
#include "platform/files.h"

namespace plotdesk {

int runIcPreviewCommand(const std::vector<std::string>& args, const std::string& programFolder, std::ostream& out,
                        std::ostream& err) {
  std::string input, output;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--out" && i + 1 < args.size()) {
      output = args[++i];
    } else if (input.empty() && args[i].rfind("--", 0) != 0) {
      input = args[i];
    } else {
      input.clear();
      break;
    }
  }
  if (input.empty() || output.empty()) {
    err << "plotdesk: usage: plotdesk ic-preview FILE --out IMAGE.pbm\n";
    return kExitUsage;
  }
  const LinkSettings settings = readLinkSettings(programFolder);
  Result<render::RasterSource> source = ic::loadDrawing(input, settings.ic, settings.programFolder);
  if (!source) {
    err << "plotdesk: " << input << ": " << source.error() << "\n";
    return kExitFailed;
  }
  Result<ic::JobPlan> plan = ic::planJob(*source, settings.ic);
  if (!plan) {
    err << "plotdesk: " << input << ": " << plan.error() << "\n";
    return kExitFailed;
  }
  Result<std::string> image = ic::rasterPbm(*source, *plan);
  if (!image) {
    err << "plotdesk: " << image.error() << "\n";
    return kExitFailed;
  }
  if (Status s = writeFileAtomic(output, *image); !s) {
    err << "plotdesk: " << output << ": " << s.error() << "\n";
    return kExitFailed;
  }
  out << output << "\n";
  return kExitOk;
}

}  // namespace plotdesk
