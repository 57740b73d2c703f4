/*
 * Helpers that turn the legacy settings into what the writer asks for: the pen output order, the
 * V-cut pens, the written pen numbers and the mark settings.
 */
#include "engine/legacy/legacy_settings.h"

#include "engine/dispose_settings.h"

namespace plotdesk::engine {

std::vector<int> LegacySettings::initialPenList() const {
  if (!effectiveSpOrder()) return {};
  return {spOut.begin(), spOut.end()};
}

bool LegacySettings::vCutPen(int pen) const {
  return effectiveLeaveCut() && pen >= 1 && pen <= 8 && spDecomp[static_cast<size_t>(pen - 1)];
}

int LegacySettings::writtenPen(int pen) const {
  if (!strokeSet) return pen;
  // Pens outside 1 to 8 have no stroke type slot and are written as pen 2.
  return pen >= 1 && pen <= 8 ? strokeSP[static_cast<size_t>(pen - 1)] : 2;
}

DisposeSettings LegacySettings::markSettings() const {
  DisposeSettings d;
  d.pageLength = pageLength;
  d.pageWidth = pageWidth;
  d.holdPosition = holdPosition;
  d.inkjetMark = inkjetMark;
  d.inkjetMinPosit = inkjetMinPosit;
  d.markLength = markLength;
  d.markWidth = markWidth;
  return d;
}

}  // namespace plotdesk::engine
