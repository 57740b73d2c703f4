#pragma once
// The older dispose engine, chosen by the "Old type" alignment
// (Split_AlignType 0). Stations set up with it keep machines tuned to what it
// writes, so it has its own reader, page rules and writers; it shares with
// the main engine only what yields the same bytes (point filters, stroke
// font, mark texts, numbers, output names).
#include <memory>
#include <optional>
#include <string>

#include "engine/dispose_engine.h"
#include "engine/legacy/legacy_settings.h"
#include "engine/stroke_font.h"

namespace plotdesk::engine {

class LegacyPlotDisposer final : public DisposeEngine {
 public:
  explicit LegacyPlotDisposer(LegacySettings settings) : settings_(std::move(settings)) {}

  // Copies the source when neither pagination nor optimisation is on;
  // otherwise reads it and writes every page file (and its contour file), all
  // or nothing: on any failure the files already written are removed and
  // nothing is appended to the owner.
  Status dispose(const DisposeJob& job, DisposeOwner& owner) override;

  const LegacySettings& settings() const { return settings_; }

 private:
  Status copySource(const DisposeJob& job, DisposeOwner& owner);

  LegacySettings settings_;
  std::optional<StrokeFont> font_;
};

// The legacy engine with a snapshot of the settings of `programFolder` taken now.
std::unique_ptr<DisposeEngine> makeLegacyDisposeEngine(const std::string& programFolder);

// The contour file beside a page file: "_SECF" before the extension.
Result<std::string> legacyContourPath(const std::string& pagePath, const std::string& source);

}  // namespace plotdesk::engine
