#include "ovhpgl/plugin/hpgl_export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/ovhpgl/fixture.h"

namespace ovhpgl::test {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<ovk::Entity> line(ovk::PtList points, std::uint32_t colour = 0) {
  auto e = ovk::createLines(static_cast<int>(points.size()));
  e->init(static_cast<int>(points.size()), points.data());
  e->regenerate();
  e->colour = colour;
  return e;
}

std::unique_ptr<ovk::Entity> point(double x, double y, int pen = 0) {
  auto e = std::make_unique<ovk::PointEntity>(ovk::Pt{x, y, 0});
  if (pen != 0) e->setProperty(ovk::kPropertyPen, pen);
  return e;
}

// A polyline known only by its own points (no display set).
std::unique_ptr<ovk::Entity> rawLine(ovk::PtList points, int pen) {
  auto e = ovk::createLines(static_cast<int>(points.size()));
  e->init(static_cast<int>(points.size()), points.data());
  e->setProperty(ovk::kPropertyPen, pen);
  return e;
}

std::unique_ptr<ovk::Entity> square(const std::string& pattern) {
  auto h = std::make_unique<ovk::HatchEntity>();
  h->loops.push_back({{{0, 0}, {10, 0}, {10, 10}}, {{10, 10}, {0, 10}, {0, 0}}});
  h->patternName = pattern;
  return h;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class OvhpglExport : public OvhpglKernel {
 protected:
  void add(std::unique_ptr<ovk::Entity> e) { drawing().add(std::move(e)); }
  std::string bytes(short source = 0, ExportPlacement placement = {}) {
    return exportBytes(operation_, source, placement);
  }
};

struct ExportCase {
  const char* what;
  std::function<void(ovk::Drawing&)> build;
  std::string bytes;
};

TEST_F(OvhpglExport, EntitiesBecomeBytes) {
  auto block = std::make_shared<ovk::Block>();
  block->entities.push_back(line({{0, 0}, {1, 0}}));
  block->base = ovk::translateTransf({0, 1, 0});
  const std::vector<ExportCase> cases = {
      {"one line", [](ovk::Drawing& d) { d.add(line({{0, 0}, {10, 5}})); }, "IN;;SP2;PU0,0;PD400,200;PG;PG;"},
      {"empty drawing", [](ovk::Drawing&) {}, "IN;;PG;PG;"},
      {"a point is a one-unit upward stroke", [](ovk::Drawing& d) { d.add(point(1, 1)); },
       "IN;;SP2;PU0,0;PD0,1;PG;PG;"},
      {"a point keeps its pen", [](ovk::Drawing& d) { d.add(point(1, 1, 3)); }, "IN;;SP2;SP3;PU0,0;PD0,1;PG;PG;"},
      {"a pen outside 1..8 counts as 1", [](ovk::Drawing& d) { d.add(point(1, 1, 9)); },
       "IN;;SP2;PU0,0;PD0,1;PG;PG;"},
      {"lines meeting end to start are one polyline",
       [](ovk::Drawing& d) {
         d.add(line({{0, 0}, {10, 0}}));
         d.add(line({{10, 0}, {10, 10}}));
       },
       "IN;;SP2;PU0,0;PD400,0,400,400;PG;PG;"},
      {"a line meeting end to end is reversed onto it",
       [](ovk::Drawing& d) {
         d.add(line({{0, 0}, {10, 0}}));
         d.add(line({{20, 0}, {10, 0}}));
       },
       "IN;;SP2;PU0,0;PD400,0,800,0;PG;PG;"},
      {"a line bridging two polylines joins all three",
       [](ovk::Drawing& d) {
         d.add(line({{0, 0}, {10, 0}}));
         d.add(line({{20, 0}, {30, 0}}));
         d.add(line({{10, 0}, {20, 0}}));
       },
       "IN;;SP2;PU0,0;PD400,0,800,0,1200,0;PG;"},
      {"lines apart stay apart, in order",
       [](ovk::Drawing& d) {
         d.add(line({{0, 0}, {1, 0}}));
         d.add(line({{0, 1}, {1, 1}}));
       },
       "IN;;SP2;PU0,0;PD40,0;PU0,40;PD40,40;PG;PG;"},
      {"colour -1 is written like any other", [](ovk::Drawing& d) { d.add(line({{0, 0}, {1, 0}}, 0xFFFFFFFF)); },
       "IN;;SP2;PU0,0;PD40,0;PG;"},
      {"own points keep their pen; a later line may join them",
       [](ovk::Drawing& d) {
         d.add(rawLine({{0, 0}, {1, 0}}, 4));
         d.add(line({{1, 0}, {2, 0}}));
       },
       "IN;;SP2;SP4;PU0,0;PD40,0,80,0;PG;PG;"},
      {"a one-point polyline writes nothing", [](ovk::Drawing& d) { d.add(line({{3, 3}})); }, "IN;;SP2;PG;PG;"},
      {"a non-solid hatch writes its boundary", [](ovk::Drawing& d) { d.add(square("ANSI31")); },
       "IN;;SP2;PU0,0;PD400,0,400,400,0,400,0,0;PG;PG;"},
      {"display set parts",
       [](ovk::Drawing& d) {
         auto e = line({{0, 0}});
         e->setDisplayPoints(ovk::PtSet{3, {{0, 0}, {1, 0}, {5, 5}, {6, 5}, {7, 5}}, {2, 3}});
         d.add(std::move(e));
       },
       "IN;;SP2;PU0,0;PD40,0;PU200,200;PD240,200,280,200;PG;"},
      {"a block reference places the block's entities",
       [block](ovk::Drawing& d) {
         auto ref = std::make_unique<ovk::BlockRefEntity>();
         ref->block = block.get();
         ref->setTransform(ovk::scaleTransf(2, 2) * ovk::translateTransf({10, 0, 0}));
         ref->attributes.push_back(line({{0, 0}, {0, 1}}));
         d.add(std::move(ref));
       },
       "IN;;SP2;PU400,80;PD480,80;PU0,0;PD0,40;PG;"},
      {"a compound object places its block",
       [block](ovk::Drawing& d) {
         auto c = std::make_unique<ovk::CompoundEntity>();
         c->block = block.get();
         c->objectTransform = ovk::translateTransf({5, 5, 0});
         d.add(std::move(c));
       },
       "IN;;SP2;PU0,0;PD40,0;PG;"},
  };
  for (const ExportCase& c : cases) {
    SCOPED_TRACE(c.what);
    operation_.drawing = ovk::Drawing{};
    c.build(drawing());
    EXPECT_EQ(bytes(), c.bytes);
  }
}

TEST_F(OvhpglExport, SolidHatchIsFilledWithLines) {
  add(square("SOLID"));
  const std::string solid = bytes();
  // 300 lines across the height, the bottom one joined to the boundary.
  EXPECT_GE(count(solid, "PU"), 299U);
  EXPECT_LE(count(solid, "PU"), 301U);
  for (const char* name : {"_SOLID", "solid"}) {
    SCOPED_TRACE(name);
    operation_.drawing = ovk::Drawing{};
    add(square(name));
    EXPECT_EQ(bytes() == solid, std::string(name) == "_SOLID");
  }
}

TEST_F(OvhpglExport, TextsAreWrittenAsStrokes) {
  ovk::setStrokeFontPath(sourceFont());
  auto text = ovk::createText("H", "", {0, 0, 0}, 7, 1.0, 0.0);
  text->regenerate();
  const size_t strokes = text->strokes().size();
  ASSERT_GE(strokes, 2U);
  add(std::move(text));
  const std::string plain = bytes();
  EXPECT_EQ(count(plain, "PU"), strokes);

  ovk::textStyle().fontKind = 1;  // an outline font adds its fill
  EXPECT_GE(count(bytes(), "PU"), strokes);

  ovk::textStyle().fontKind = 0;
  operation_.drawing = ovk::Drawing{};
  auto multi = std::make_unique<ovk::MTextEntity>();
  multi->lines.push_back(ovk::createText("H", "", {0, 0, 0}, 7, 1.0, 0.0));
  multi->lines.push_back(ovk::createText("\n", "", {0, -10, 0}, 7, 1.0, 0.0));
  multi->regenerate();
  add(std::move(multi));
  EXPECT_EQ(count(bytes(), "PU"), strokes);  // the line of only a line feed adds nothing
}

TEST_F(OvhpglExport, PlacementScaleAndClosingMove) {
  add(line({{0, 0}, {10, 5}}));
  const ExportPlacement atPoint{true, -5, -5, 10};
  EXPECT_EQ(bytes(0, atPoint), "IN;;SP2;PU200,200;PD600,400;PU0,0;PG;PG;");  // no print scale
  ovk::printSettings().xScale = 2;
  EXPECT_EQ(bytes(0, atPoint), "IN;;SP2;PU200,200;PD600,400;PU1200,0;PG;");  // y scale 0: no scaling
  ovk::printSettings().yScale = 0.5;
  EXPECT_EQ(bytes(0, atPoint), "IN;;SP2;PU400,100;PD1200,200;PU1200,0;PG;PG;");
  EXPECT_EQ(bytes(), "IN;;SP2;PU0,0;PD800,100;PG;PG;");
  operation_.plotterUnits = 100;
  EXPECT_EQ(bytes(0, atPoint), "IN;;SP2;PU1000,250;PD3000,500;PU1200,0;PG;");  // the close counts 40
  operation_.plotterUnits = 0;
  EXPECT_EQ(bytes(), "IN;;SP2;PU0,0;PD800,100;PG;PG;");
}

TEST_F(OvhpglExport, KeystoneCorrection) {
  struct KeystoneCase {
    double s, l, r;
    std::string bytes;
  };
  const std::string unchanged = "IN;;SP2;PU0,0;PD400,200;PG;PG;";
  const std::vector<KeystoneCase> cases = {
      {5, 5, 5, unchanged},
      {0, 7, 9, unchanged},
      {10, -1, 9, unchanged},
      {10, 5, 5, "IN;;SP2;PU0,-200;PD400,200;PG;"},  // y at the top stays, the rest stretches by 2
      {10, 5, 10, "IN;;SP2;PU0,-200;PD400,200;PG;"},  // at the left the left length counts
  };
  add(line({{0, 0}, {10, 5}}));
  for (const KeystoneCase& c : cases) {
    SCOPED_TRACE(c.bytes);
    ovk::printSettings().actualLength = c.s;
    ovk::printSettings().leftLength = c.l;
    ovk::printSettings().rightLength = c.r;
    EXPECT_EQ(bytes(), c.bytes);
  }
  // The box is taken after placement and scale: a point at the far right
  // uses the right length.
  operation_.drawing = ovk::Drawing{};
  add(line({{0, 5}, {10, 0}}));
  ovk::printSettings() = {2, 2, 10, 10, 5};
  EXPECT_EQ(bytes(), "IN;;SP2;PU0,400;PD800,-400;PG;");
  // A flat drawing has no height to correct against.
  operation_.drawing = ovk::Drawing{};
  add(line({{0, 0}, {10, 0}}));
  EXPECT_EQ(bytes(), "IN;;SP2;PU0,0;PD800,0;PG;PG;");
}

TEST_F(OvhpglExport, PointerListIsTheSecondSource) {
  ovk::Entity* kept = drawing().add(line({{0, 0}, {10, 5}}));
  add(line({{20, 20}, {30, 30}}));
  drawing().pointerList.push_back(kept);
  // The extent is still the whole entity list's.
  EXPECT_EQ(bytes(kPointerListSource), "IN;;SP2;PU0,0;PD400,200;PG;PG;");
  EXPECT_EQ(count(bytes(0), "PU"), 2U);
}

TEST_F(OvhpglExport, CyclicBlocksEndInsteadOfRecursingForever) {
  auto block = std::make_unique<ovk::Block>();
  auto ref = std::make_unique<ovk::BlockRefEntity>();
  ref->block = block.get();
  block->entities.push_back(line({{0, 0}, {1, 0}}));
  auto inner = std::make_unique<ovk::BlockRefEntity>();
  inner->block = block.get();
  block->entities.push_back(std::move(inner));
  add(line({{0, 0}, {0, 1}}));
  drawing().entities.push_back(std::move(ref));
  drawing().blocks.push_back(std::move(block));
  const std::string out = bytes();
  EXPECT_EQ(out.substr(0, 8), "IN;;SP2;");
  EXPECT_EQ(out.substr(out.size() - 3), "PG;");
}

TEST_F(OvhpglExport, SaveWritesTheFileOrReportsFailure) {
  const fs::path folder = fs::temp_directory_path() / ("ovhpgl_export_" + std::to_string(getpid()));
  fs::create_directories(folder);
  add(line({{0, 0}, {10, 5}}));
  const fs::path out = folder / "out.plt";
  std::ofstream(out) << "old contents that are longer than the new file";
  ASSERT_TRUE(saveHpglFile(out.c_str(), 0, {}));
  std::ifstream in(out, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "IN;;SP2;PU0,0;PD400,200;PG;PG;");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  EXPECT_FALSE(saveHpglFile((folder / "missing" / "out.plt").c_str(), 0, {}));
  EXPECT_FALSE(saveHpglFile(nullptr, 0, {}));
  ovk::setActiveOperation(nullptr);
  EXPECT_FALSE(saveHpglFile(out.c_str(), 0, {}));
  fs::remove_all(folder);
}

}  // namespace
}  // namespace ovhpgl::test
