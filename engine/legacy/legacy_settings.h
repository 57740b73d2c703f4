#pragma once
// Settings of the older dispose engine ("Old type" alignment), read once when
// the engine is made. Unlike the main engine it reads every key whatever the
// pagination and optimisation switches say, and derives the values that
// depend on them itself.
#include <array>
#include <string>
#include <vector>

namespace plotdesk {
class SettingsReader;
}

namespace plotdesk::engine {

struct DisposeSettings;

struct LegacySettings {
  bool splitPageEnabled = false;
  int fileType = 0;
  std::string splitLabel = "PG |PG;|NR |NR;";
  bool addPG = false;
  bool addPagiPG = false;
  bool scanExtContour = false;
  bool aaToLine = false;
  double pageLength = 1200.0;  // mm, along X
  double pageWidth = 1500.0;   // mm, along Y
  int graphicsZoom = 100;
  bool removeSawtooth = true;
  bool holdPosition = false;
  bool inkjetMark = false;
  bool inkjetMinPosit = false;
  double markLength = 40.0;
  double markWidth = 1.0;
  bool autoCutMaterial = false;
  bool autoFeedMaterial = false;
  bool dotlineToLine = false;
  bool optimise = false;
  bool cutterHandle = false;
  bool leaveCut = false;
  double distLeaveCut = 1.0;
  double distLeaveCut2 = 1.0;
  bool autoLink = false;
  double minDistanceClose = 0.0;
  std::array<bool, 8> spDecomp{};
  bool spOrder = false;
  std::array<int, 8> spOut{1, 2, 3, 4, 5, 6, 7, 8};
  bool sooAddPagebreak = false;
  bool addSPNewFile = false;
  bool fontDispose = false;
  bool othenType = false;
  double fontScaleX = 100.0;
  double fontScaleY = 100.0;
  bool positionOptimize = false;
  double fontSpace = 3.75;
  bool deletePoints = false;
  int dpIntervalPoints = 3;
  double dpMinLength = 5.0;
  double dpMinAngle = 5.0;
  bool addPoints = false;
  int apTimes = 1;
  double apMinLength = 5.0;
  double apMaxLength = 20.0;
  double apMinAngle = 2.0;
  double apMaxAngle = 10.0;
  bool strokeSet = false;
  std::array<int, 8> strokeSP{1, 2, 3, 2, 2, 2, 2, 2};
  // Where the stroke font is looked up.
  std::string programFolder;

  // Derived values. A page size of zero or less switches pagination off.
  bool paginationEnabled() const { return splitPageEnabled && pageWidth > 0 && pageLength > 0; }
  double scale() const { return graphicsZoom * 0.01; }
  double pageExtentX() const { return pageLength * 40.0; }  // L
  double pageExtentY() const { return pageWidth * 40.0; }   // W
  bool effectiveAutoLink() const { return autoLink && optimise; }
  bool effectiveCutterHandle() const { return cutterHandle && optimise; }
  bool effectiveLeaveCut() const { return leaveCut && optimise; }
  bool effectiveSpOrder() const { return spOrder && optimise; }
  bool effectiveAddSPNewFile() const { return addSPNewFile && effectiveSpOrder(); }
  // The output slots in order (zeros and repeats kept) with pen order on; empty otherwise.
  std::vector<int> initialPenList() const;
  // A pen whose strokes are V-cut (shortened at their ends).
  bool vCutPen(int pen) const;
  // The pen number written for `pen`: its stroke type with Stroke_Set on.
  int writtenPen(int pen) const;
  // The mark settings in the form the shared mark writers take.
  DisposeSettings markSettings() const;
};

LegacySettings readLegacySettings(const SettingsReader& store);

}  // namespace plotdesk::engine
