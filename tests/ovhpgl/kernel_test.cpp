// The in-memory kernel: what the plug-in relies on from it.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/ovhpgl/fixture.h"

namespace ovhpgl::test {
namespace {

using Xy = std::vector<std::pair<double, double>>;

Xy xy(const ovk::PtList& points) {
  Xy out;
  for (const ovk::Pt& p : points) out.emplace_back(p.x, p.y);
  return out;
}

ovk::PtList pts(const Xy& v) {
  ovk::PtList out;
  for (const auto& [x, y] : v) out.push_back({x, y, 0});
  return out;
}

TEST_F(OvhpglKernel, MergeListJoinsAtAnyMatchingEnd) {
  struct MergeCase {
    const char* what;
    Xy into, other;
    bool joined;
    Xy result;
  };
  const std::vector<MergeCase> cases = {
      {"end to start", {{0, 0}, {1, 0}}, {{1, 0}, {2, 0}}, true, {{0, 0}, {1, 0}, {2, 0}}},
      {"start to end", {{1, 0}, {2, 0}}, {{0, 0}, {1, 0}}, true, {{0, 0}, {1, 0}, {2, 0}}},
      {"end to end", {{0, 0}, {1, 0}}, {{2, 0}, {1, 0}}, true, {{0, 0}, {1, 0}, {2, 0}}},
      {"start to start", {{1, 0}, {2, 0}}, {{1, 0}, {0, 0}}, true, {{0, 0}, {1, 0}, {2, 0}}},
      {"within the tolerance", {{0, 0}, {1, 0}}, {{1, 5e-7}, {2, 0}}, true, {{0, 0}, {1, 0}, {2, 0}}},
      {"beyond the tolerance", {{0, 0}, {1, 0}}, {{1, 1e-5}, {2, 0}}, false, {{0, 0}, {1, 0}}},
      {"an empty list", {{0, 0}, {1, 0}}, {}, false, {{0, 0}, {1, 0}}},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.what);
    ovk::PtList into = pts(c.into);
    EXPECT_EQ(ovk::mergeList(into, pts(c.other)), c.joined);
    const Xy got = xy(into);
    ASSERT_EQ(got.size(), c.result.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].first, c.result[i].first, 1e-6);
      EXPECT_NEAR(got[i].second, c.result[i].second, 1e-6);
    }
  }
}

TEST_F(OvhpglKernel, TransformsComposeInOrder) {
  const ovk::Tran t = ovk::translateTransf({1, 0, 0}) * ovk::rotateTransf(M_PI / 2) * ovk::scaleTransf(2, 3);
  const ovk::Pt p = ovk::Pt{1, 0, 0} * t;  // (2,0) -> (0,2) -> (0,6)
  EXPECT_NEAR(p.x, 0, 1e-12);
  EXPECT_NEAR(p.y, 6, 1e-12);
  ovk::Tran u = ovk::translateTransf({1, 0, 0});
  u *= ovk::scaleTransf(2, 2);
  EXPECT_NEAR((ovk::Pt{0, 0, 0} * u).x, 2, 1e-12);
  EXPECT_NEAR((ovk::Vec{0, -1, 0}).angle2D(), -M_PI / 2, 1e-12);
}

TEST_F(OvhpglKernel, HatchFillsByEvenOddScanlines) {
  // A 10 x 10 square with a 4 x 4 hole: lines through the hole are split.
  const std::vector<ovk::Loop> loops = {
      {pts({{0, 0}, {10, 0}, {10, 10}, {0, 10}})},
      {pts({{3, 3}, {7, 3}, {7, 7}, {3, 7}})},
  };
  ovk::HatchType type("AAA");
  type.addDefineString("0,0,0,0,2.000000");
  const std::vector<ovk::PtSet> pieces = type.renderLoopsToPtsetsList(loops);
  // y = 0, 2, 4, 6, 8 (10 lies on the top edge): 0 and 2 and 8 whole, 4 and 6 split.
  ASSERT_EQ(pieces.size(), 7U);
  EXPECT_EQ(xy(pieces[2].points), (Xy{{0, 4}, {3, 4}}));
  EXPECT_EQ(xy(pieces[3].points), (Xy{{7, 4}, {10, 4}}));

  ovk::HatchType slanted("S");
  slanted.addDefineString("90, 1, 0, 0, 4");  // vertical lines at x = 1, 5, 9
  const auto vertical = slanted.renderLoopsToPtsetsList({loops[0]});
  ASSERT_EQ(vertical.size(), 3U);
  for (const ovk::PtSet& piece : vertical) {
    EXPECT_NEAR(piece.points[0].x, piece.points[1].x, 1e-9);
    EXPECT_NEAR(std::fabs(piece.points[0].y - piece.points[1].y), 10, 1e-9);
  }

  // A thousand loops under the finest allowed pattern stop at the piece limit.
  std::vector<ovk::Loop> many;
  for (int i = 0; i < 1000; ++i) many.push_back({pts({{2.0 * i, 0}, {2.0 * i + 1, 0}, {2.0 * i + 1, 1}, {2.0 * i, 1}})});
  ovk::HatchType fine("F");
  fine.addDefineString("0,0,0,0,0.000005");
  EXPECT_EQ(fine.renderLoopsToPtsetsList(many).size(), ovk::HatchType::kMaxPieces);

  for (const char* bad : {"", "0,0,0,0,0", "0,0,0,0,x", "0,0,0,0,1e-300", "0,0,0"}) {
    ovk::HatchType t("B");
    t.addDefineString(bad);
    EXPECT_TRUE(t.renderLoopsToPtsetsList(loops).empty()) << bad;
  }
}

TEST_F(OvhpglKernel, TextWithoutAFontHasNoStrokesAndSaysWhy) {
  ovk::setStrokeFontPath("/nonexistent/QKHZK.dat");
  auto text = ovk::createText("AB", "", {0, 0, 0}, 5, 1, 0);
  text->regenerate();
  EXPECT_TRUE(text->strokes().empty());
  EXPECT_NE(ovk::strokeFontStatus().find("no stroke font"), std::string::npos);
  ovk::setStrokeFontPath(sourceFont());
  text->regenerate();
  EXPECT_FALSE(text->strokes().empty());
  EXPECT_NE(ovk::strokeFontStatus().find("QKHZK.dat"), std::string::npos);
}

}  // namespace
}  // namespace ovhpgl::test
