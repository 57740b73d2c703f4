#pragma once
// The older engine's page writers: the plain writer, the pen-order writer and
// the linking writer turn the reader's records into page files, followed by
// each file's trailer of marks, extent and material instructions. Their bytes
// differ from the main writer's on purpose: machines tuned to this engine
// expect them.
#include <string>
#include <vector>

#include "engine/legacy/legacy_drawing.h"
#include "engine/legacy/legacy_settings.h"
#include "engine/plot_writer.h"

namespace plotdesk::engine {

struct LegacyPageFile {
  std::string bytes;
  BoundingBox box;  // smallest X, Y start at the page extent, largest at 0
};

// Every page file by file index, trailers included.
std::vector<LegacyPageFile> writeLegacyPages(const LegacyDrawing& drawing, const LegacySettings& settings);

// The outline file written beside a page file when the external contour is on.
std::string legacyContourText(const BoundingBox& box);

}  // namespace plotdesk::engine
