#include "ovhpgl/plugin/hpgl_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/ovhpgl/fixture.h"

namespace ovhpgl::test {
namespace {

namespace fs = std::filesystem;
using Polyline = std::vector<std::pair<double, double>>;

class OvhpglImport : public OvhpglKernel {
 protected:
  bool import(const std::string& hpgl) { return interpretCommands(drawing(), readCommands(hpgl)); }

  std::vector<Polyline> polylines() {
    std::vector<Polyline> out;
    for (const auto& e : drawing().entities) {
      Polyline line;
      for (const ovk::Pt& p : shownPoints(*e)) line.emplace_back(p.x, p.y);
      out.push_back(line);
    }
    return out;
  }

  void expectPolylines(const std::vector<Polyline>& expected) {
    const std::vector<Polyline> got = polylines();
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].size(), expected[i].size()) << "polyline " << i;
      for (size_t k = 0; k < got[i].size(); ++k) {
        EXPECT_NEAR(got[i][k].first, expected[i][k].first, 1e-6) << "polyline " << i << " point " << k;
        EXPECT_NEAR(got[i][k].second, expected[i][k].second, 1e-6) << "polyline " << i << " point " << k;
      }
    }
  }

  fs::path folder_ = fs::temp_directory_path() / ("ovhpgl_import_" + std::to_string(getpid()));
  void TearDown() override {
    OvhpglKernel::TearDown();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  std::string write(const std::string& name, const std::string& bytes) {
    fs::create_directories(folder_);
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
};

struct ImportCase {
  const char* input;
  std::vector<Polyline> polylines;
};

TEST_F(OvhpglImport, HpglBecomesPolylinesInMillimetres) {
  const std::vector<ImportCase> cases = {
      {"PUPA100,100;PD200,100,200,200;", {{{2.5, 2.5}, {5, 2.5}, {5, 5}}}},
      {"PU0,0;PD10,10,10,10,20,20;", {{{0, 0}, {0.25, 0.25}, {0.5, 0.5}}}},
      {"PU40,80;PD;", {{{1, 2}}}},
      {"F4000;D;PA100,0;", {{{100, 0}, {102.5, 0}}}},
      {"F4000;D;PD100,0;", {{{0, 0}, {2.5, 0}}}},
      {"PU100,100;PDPR40,0,0,40;", {{{2.5, 2.5}, {3.5, 2.5}, {3.5, 3.5}}}},
      {"PU40,0;PR40,0;PD;", {{{2, 0}}}},
      {"PD40,0;PD40,40;PU;PD80,80;", {{{0, 0}, {1, 0}, {1, 1}}, {{1, 1}, {2, 2}}}},
      {"pu40,0;pd80,0;", {{{1, 0}, {2, 0}}}},
      {"U40,0;D80,0;PA120,0;PU;PA160,0;", {{{1, 0}, {2, 0}}, {{2, 0}, {3, 0}}}},
      {"PD40,0;XY1,2;PU;", {{{0, 0}, {1, 0}}}},
  };
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.input);
    drawing().entities.clear();
    ASSERT_TRUE(import(c.input));
    expectPolylines(c.polylines);
  }
}

TEST_F(OvhpglImport, CircleIsDrawnAroundThePositionWhichStays) {
  ASSERT_TRUE(import("PU400,0;CI40;PD800,0;"));
  const std::vector<Polyline> got = polylines();
  ASSERT_EQ(got.size(), 2U);
  ASSERT_EQ(got[0].size(), 73U);  // 5 degree chords, closed
  for (const auto& [x, y] : got[0]) EXPECT_NEAR(std::hypot(x - 10, y), 1.0, 1e-9);
  EXPECT_EQ(got[0].front(), got[0].back());
  expectPolylines({got[0], {{10, 0}, {20, 0}}});
}

TEST_F(OvhpglImport, PenNumberColourAndAttribute) {
  ASSERT_TRUE(import("SP9;PD40,0;SP0;PD80,0;SP1;PD120,0;SP2;PD160,0;"));
  const std::vector<std::pair<int, std::uint32_t>> expected = {{9, 0x00FF00}, {0, 0}, {1, 0}, {2, 0x0000FF}};
  ASSERT_EQ(drawing().entities.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const ovk::Entity& e = *drawing().entities[i];
    EXPECT_EQ(e.property(ovk::kPropertyPen), expected[i].first);
    EXPECT_EQ(e.colour, expected[i].second);
    EXPECT_EQ(e.attribute, 30);
    EXPECT_TRUE(e.transform().isIdentity());
    EXPECT_EQ(e.id, static_cast<std::int64_t>(i + 1));
  }
}

TEST(OvhpglPenColour, Table) {
  const std::vector<std::pair<int, std::uint32_t>> cases = {
      {0, 0},        {1, 0},        {2, 0x0000FF}, {3, 0x00FF00},  {4, 0x00FFFF}, {5, 0xFF0000},
      {6, 0x800080}, {7, 0xFFFF00}, {8, 0},        {9, 0x00FF00}, {-1, 0x00FF00}, {1000, 0x00FF00}};
  for (const auto& [pen, colour] : cases) EXPECT_EQ(penColour(pen), colour) << "pen " << pen;
}

TEST_F(OvhpglImport, LineTypeIsTheDashedDefaultWhileActive) {
  ASSERT_TRUE(import("LT1;PD40,0;LT0;PD80,0;LT2;PD120,0;LT;PD160,0;"));
  const ovk::LineType* dashed = drawing().findLineType("PltDefault");
  ASSERT_NE(dashed, nullptr);
  EXPECT_EQ(dashed->patternLength, 10.0);
  EXPECT_EQ(dashed->elements, (std::vector<double>{7.0, -3.0}));
  ASSERT_EQ(drawing().entities.size(), 4U);
  const std::vector<const ovk::LineType*> expected = {dashed, nullptr, dashed, nullptr};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(drawing().entities[i]->lineType, expected[i]) << i;
    EXPECT_EQ(drawing().entities[i]->lineTypeScale, 1.0);
  }
}

TEST_F(OvhpglImport, LabelWithOutlineFontStaysATextAtTheCurrentPosition) {
  ovk::textStyle().fontKind = 1;
  ASSERT_TRUE(import("SP3;PU400,80;SI0.2,0.5;DI0,1;DT*;LBABC*LB*PD440,80;"));
  ASSERT_EQ(drawing().entities.size(), 2U);
  ASSERT_EQ(drawing().entities[0]->type(), ovk::kTypeText);
  const auto& text = static_cast<const ovk::TextEntity&>(*drawing().entities[0]);
  EXPECT_EQ(text.text(), "ABC");
  EXPECT_NEAR(text.origin().x, 10.0, 1e-12);
  EXPECT_NEAR(text.origin().y, 2.0, 1e-12);
  EXPECT_NEAR(text.height(), 4.0, 1e-12);  // 0.5 cm, 0.8 of it for an outline font
  EXPECT_NEAR(text.angle(), M_PI / 2, 1e-12);
  EXPECT_EQ(text.colour, 0x00FF00U);
  EXPECT_EQ(text.property(ovk::kPropertyPen), 3);
  // The label does not move the pen: the line starts where the label does.
  expectPolylines({polylines()[0], {{10, 2}, {11, 2}}});
}

TEST_F(OvhpglImport, LabelIsExplodedIntoStrokesWithThePenColour) {
  ovk::setStrokeFontPath(sourceFont());
  ASSERT_TRUE(import("SP5;PU400,400;LBH\x03"));
  ASSERT_GE(drawing().entities.size(), 3U);  // "H" is three strokes
  for (const auto& e : drawing().entities) {
    EXPECT_EQ(e->type(), ovk::kTypeLines);
    EXPECT_EQ(e->colour, 0xFF0000U);
    EXPECT_EQ(e->attribute, 30);
    EXPECT_EQ(e->property(ovk::kPropertyPen), 5);
    for (const ovk::Pt& p : shownPoints(*e)) {
      EXPECT_GE(p.x, 10.0 - 1e-9);
      EXPECT_LE(p.y, 20.0 + 1e-9);  // default height 1 cm above the origin
      EXPECT_GE(p.y, 10.0 - 1e-9);
    }
  }
}

TEST_F(OvhpglImport, SkewFileSlantsPolylines) {
  const std::string plot = write("skew.plt", "PU0,0;PD0,40;");
  setHostFolder(folder_.string());
  write("Niuqu.txt", "2");
  fs::permissions(folder_ / "Niuqu.txt", fs::perms::owner_read | fs::perms::group_read);
  ASSERT_TRUE(loadHpglFile(plot.c_str()));
  expectPolylines({{{0, 0}, {-0.034899, 1.000610}}});
  const std::vector<Polyline> got = polylines();
  EXPECT_NEAR(got[0][1].second, 1.0 / std::cos(2 * M_PI / 180), 1e-12);

  struct SkewCase {
    const char* file;  // null: no file
    double degrees;    // angle after the load; starts at 2
  };
  const std::vector<SkewCase> cases = {
      {"-3.5", -3.5}, {nullptr, 2}, {"", 2}, {"89", 2}, {"-120", 2}, {"88.9", 88.9}, {"abc", 0}};
  for (const SkewCase& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "(missing)");
    setSkewAngle(2 * M_PI / 180);
    fs::remove(folder_ / "Niuqu.txt");
    if (c.file) write("Niuqu.txt", c.file);
    ASSERT_TRUE(loadHpglFile(plot.c_str()));
    EXPECT_NEAR(skewAngle() * 180 / M_PI, c.degrees, 1e-9);
  }
}

TEST_F(OvhpglImport, FailuresReturnFalseWithoutCrashing) {
  setHostFolder(folder_.string());
  const std::string plot = write("p.plt", "PD40,0;LBAB\x03");
  EXPECT_FALSE(loadHpglFile(nullptr));
  EXPECT_FALSE(loadHpglFile((folder_ / "missing.plt").c_str()));
  EXPECT_TRUE(drawing().entities.empty());
  for (long limit : {0L, 1L, 2L}) {  // the line type, the polyline, the text
    SCOPED_TRACE(limit);
    ovk::limitCreations(limit);
    EXPECT_FALSE(loadHpglFile(plot.c_str()));
  }
  ovk::limitCreations(-1);
  ovk::setActiveOperation(nullptr);
  EXPECT_FALSE(loadHpglFile(plot.c_str()));
}

TEST_F(OvhpglImport, NewEntitiesFollowTheKernelsAddRule) {
  auto group = std::make_unique<ovk::PendingGroup>();
  group->waiting = 2;
  drawing().pendingGroups.push_back(std::move(group));
  ovk::Block block;
  ASSERT_TRUE(import("PD40,0;PD80,0;PU;PD120,0;"));  // a run of PD is one entity
  ASSERT_EQ(block.entities.size(), 0U);
  EXPECT_TRUE(drawing().pendingGroups.empty());
  ASSERT_EQ(drawing().groups.size(), 1U);
  EXPECT_EQ(drawing().groups[0]->members.size(), 2U);
  EXPECT_EQ(drawing().entities.size(), 0U);
  drawing().openBlock = &block;
  ASSERT_TRUE(import("PU;PD200,0;"));
  EXPECT_EQ(block.entities.size(), 1U);
  drawing().openBlock = nullptr;
  ASSERT_TRUE(import("PU0,40;PD200,80;"));
  ASSERT_EQ(drawing().entities.size(), 1U);
  EXPECT_EQ(drawing().entities[0]->id, 4);
  EXPECT_NEAR(drawing().extent.top, 2.0, 1e-12);
  EXPECT_NEAR(drawing().extent.right, 5.0, 1e-12);
}

}  // namespace
}  // namespace ovhpgl::test
