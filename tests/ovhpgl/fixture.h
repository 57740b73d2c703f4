#pragma once
// A fresh active drawing and default kernel and plug-in state for each test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovhpgl/kernel/kernel.h"
#include "ovhpgl/plugin/hpgl_import.h"

namespace ovhpgl::test {

class OvhpglKernel : public ::testing::Test {
 protected:
  void SetUp() override {
    ovk::setActiveOperation(&operation_);
    ovk::printSettings() = {};
    ovk::textStyle() = {};
    ovk::limitCreations(-1);
    ovk::setResabs(1e-6);
    ovhpgl::setSkewAngle(0.0);
  }
  void TearDown() override {
    ovk::setActiveOperation(nullptr);
    ovk::limitCreations(-1);
  }
  ovk::Drawing& drawing() { return operation_.drawing; }

  ovk::Operation operation_;
};

// The points an entity shows: its display set, else its own points.
inline ovk::PtList shownPoints(const ovk::Entity& e) {
  return e.displayPoints() ? e.displayPoints()->points : e.ownPoints();
}

inline std::string sourceFont() { return std::string(PLOTDESK_TEST_SOURCE_DIR) + "/data/QKHZK.dat"; }

}  // namespace ovhpgl::test
