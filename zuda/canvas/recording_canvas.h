// A canvas that writes down what it is asked to draw, for tests and hosts that
// want to look at a drawing's steps.
#pragma once

#include <string>
#include <vector>

#include "zuda/zuda.hpp"

namespace zuda {

// Steps: "M x,y", "L x,y", "P r,g,b,w" (push pen), "O" (pop pen).
class RecordingCanvas : public Canvas {
 public:
  void moveTo(int x, int y) override { steps.push_back("M " + pair(x, y)); }
  void lineTo(int x, int y) override { steps.push_back("L " + pair(x, y)); }
  void pushPen(const Pen& p) override {
    steps.push_back("P " + std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," +
                    std::to_string(p.width));
  }
  void popPen() override { steps.push_back("O"); }

  std::vector<std::string> steps;

 private:
  static std::string pair(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
};

}  // namespace zuda
