#pragma once
// The active drawing as HPGL: entities become polylines, joined where they
// meet, placed at the drawing's corner (or a given point), scaled for the
// plotter, corrected for keystone distortion and written.
#include <string>

#include "ovhpgl/kernel/kernel.h"

namespace ovhpgl {

// Entity source: this value takes the drawing's pointer list, any other the
// entity list.
inline constexpr short kPointerListSource = -2;
// The closing move of the placed export counts 40 plotter units per drawing
// unit whatever the drawing's own value is: machines rely on that distance.
inline constexpr double kClosingUnitsPerMm = 40.0;

struct ExportPlacement {
  bool atPoint = false;  // place relative to (originX, originY) and close with a move
  double originX = 0.0;
  double originY = 0.0;
  double endX = 0.0;
};

// The file's bytes for the drawing of `operation`.
std::string exportBytes(const ovk::Operation& operation, short source, const ExportPlacement& placement);

// Writes the active drawing to `path` through a temporary file that replaces
// the old one only when complete. False for a null path, no active drawing,
// or a file that cannot be created or fully written.
bool saveHpglFile(const char* path, short source, const ExportPlacement& placement);

}  // namespace ovhpgl
