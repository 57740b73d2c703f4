#pragma once
// `plotdesk ic-preview FILE --out IMAGE.pbm`: the print raster of a plot
// file's first page part as the inkjet-cutting link would send it.
#include <ostream>
#include <string>
#include <vector>

namespace plotdesk {

int runIcPreviewCommand(const std::vector<std::string>& args, const std::string& programFolder, std::ostream& out,
                        std::ostream& err);

}  // namespace plotdesk
