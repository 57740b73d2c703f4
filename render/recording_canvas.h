#pragma once
// A canvas that writes down every call as one text line, for tests of code
// that draws: "page 100x200", "pen 1", "move 1,2", "line 3,4", "end".
// A pen line adds " width W" when the width is not 1 and " colour RRGGBB"
// (hex) when the colour is not black. Numbers use the general format.
#include <string>
#include <vector>

#include "render/canvas.h"

namespace plotdesk::render {

class RecordingCanvas final : public Canvas {
 public:
  void beginPage(double width, double height) override;
  void endPage() override;
  void setPen(const Pen& pen) override;
  void moveTo(double x, double y) override;
  void lineTo(double x, double y) override;

  const std::vector<std::string>& lines() const { return lines_; }
  // All lines, each ended by a line feed.
  std::string text() const;

 private:
  std::vector<std::string> lines_;
};

}  // namespace plotdesk::render
