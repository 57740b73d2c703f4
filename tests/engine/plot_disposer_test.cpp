/*
 * Runs the main dispose path from stored settings to files on disk: each case writes settings into
 * a program folder, builds an engine with makeDisposeEngine(readDisposeSettings(...)) and checks
 * both the items handed to the owner and the bytes in the dispose folder. Output names come from
 * outputPath, which joins the base name, a fixed stamp and a counter within a 255-byte name.
 * Further cases cover which stored values the settings snapshot takes, alignDrawing on its own,
 * and real marker files read back through the main reader. Every failure must leave no item and no
 * file and keep the source.
 */
#include "engine/plot_disposer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "config/settings_store.h"
#include "engine/pagination.h"
#include "engine/plot_reader.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace plotdesk::engine {
namespace {

// Fixed so the expected names can be written out in full.
constexpr const char* kStamp = "20110405_134501";

// Pagination on, type 5 (no division), every processing step and mark off.
void plainPagination(SettingsStore& s) {
  ASSERT_TRUE(s.set_Split_Page_Enabled(1));
  ASSERT_TRUE(s.set_Page_Width(1200.0));
  ASSERT_TRUE(s.set_Page_Length(1500.0));
  ASSERT_TRUE(s.set_File_Type(5));
  ASSERT_TRUE(s.set_Split_AlignType(1));
  ASSERT_TRUE(s.set_Graphics_Zoom(100));
  ASSERT_TRUE(s.set_Optimize_Function(0));
  ASSERT_TRUE(s.set_Add_PG(0));
  ASSERT_TRUE(s.set_Add_PagiPG(0));
  ASSERT_TRUE(s.set_Scan_Ext_Contour(0));
  ASSERT_TRUE(s.set_AA_To_Line(0));
  ASSERT_TRUE(s.set_Split_DExtraSawtooth(0));
  ASSERT_TRUE(s.set_Auto_CutMaterial(0));
  ASSERT_TRUE(s.set_Auto_FeedMaterial(0));
  ASSERT_TRUE(s.set_DotlineToline(0));
  ASSERT_TRUE(s.set_FontDispose_Enabled(0));
  ASSERT_TRUE(s.set_DeletePoint_Enabled(0));
  ASSERT_TRUE(s.set_AddPoint_Enabled(0));
  ASSERT_TRUE(s.set_QKIC_HoldPosition(0));
  ASSERT_TRUE(s.set_QKIC_InkjetMark(0));
  ASSERT_TRUE(s.set_ControlMacPrg(0));
  ASSERT_TRUE(s.set_Stroke_Set(0));
}

// A program folder with its settings, a source folder and a dispose folder.
struct Station {
  test::TempDir dir;
  std::string home = dir.slash() + "home/";
  std::string in = dir.file("in");
  std::string out = dir.file("out");
  Station() {
    EXPECT_TRUE(createFolder(home));
    EXPECT_TRUE(createFolder(in));
    EXPECT_TRUE(createFolder(out));
  }
  // A new store over the same folder each time, so values set through one store are seen by the
  // next read.
  SettingsStore store() const { return SettingsStore(home); }
  std::string source(const std::string& name, std::string_view text) const {
    std::string path = joinPath(in, name);
    EXPECT_TRUE(writeFileAtomic(path, text));
    return path;
  }
  // The engine is rebuilt from the stored settings at every call, so a setting changed between two
  // calls takes effect on the second.
  Status dispose(const std::string& src, CollectingOwner& owner) const {
    auto engine = makeDisposeEngine(readDisposeSettings(store()));
    if (!engine) return fail(engine.error());
    return (*engine)->dispose({src, out, kStamp}, owner);
  }
  // Unsorted, since callers compare against at most one name.
  std::vector<std::string> outputs() const {
    std::vector<std::string> names;
    auto entries = scanFolder(out, false);
    if (entries) {
      for (const auto& e : *entries) names.push_back(e.relative.substr(1));
    }
    return names;
  }
};

// With pagination and optimisation off the source is copied byte for byte, yet the main engine
// still writes an extent, 0.00 * 0.00, into the item.
TEST(Dispose, CopiesTheSourceWhenNothingIsEnabled) {
  Station st;
  {
    SettingsStore s = st.store();
    ASSERT_TRUE(s.set_Split_Page_Enabled(0));
    ASSERT_TRUE(s.set_Optimize_Function(0));
    ASSERT_TRUE(s.set_ControlMacPrg(0));
  }
  std::string src = st.source("a.plt", "IN;PU0,0;PD4000,2000;");
  CollectingOwner owner;
  ASSERT_TRUE(st.dispose(src, owner));
  std::string expected = joinPath(st.out, "a_20110405_134501_001.plt");
  ASSERT_EQ(owner.outputs, std::vector<std::string>{expected + ";0.00 * 0.00"});
  EXPECT_EQ(*readFile(expected), "IN;PU0,0;PD4000,2000;");

  // A missing source fails and hands over nothing.
  CollectingOwner none;
  EXPECT_FALSE(st.dispose(joinPath(st.in, "missing.plt"), none));
  EXPECT_TRUE(none.outputs.empty());
}

// PG;PG leaves page 2 empty: no file is written for it, but the counter still moves on, so the
// third page is 003. Extents are in mm at 40 units per mm: 4000 by 2000 gives 100.00 * 50.00 and
// 20 by 40 gives 0.50 * 1.00. Every command sits on its own CRLF line after IN and JS.
TEST(Dispose, WritesOneFilePerNonEmptyPage) {
  Station st;
  {
    SettingsStore s = st.store();
    plainPagination(s);
    ASSERT_TRUE(s.set_File_Type(1));
  }
  std::string src = st.source("job.plt", "IN;SP1;PU0,0;PD4000,2000;PG;PG;PU10,10;PD20,40;PG;");
  CollectingOwner owner;
  ASSERT_TRUE(st.dispose(src, owner));
  EXPECT_EQ(owner.outputs, (std::vector<std::string>{
                               joinPath(st.out, "job_20110405_134501_001.plt") + ";100.00 * 50.00",
                               joinPath(st.out, "job_20110405_134501_003.plt") + ";0.50 * 1.00",
                           }));
  EXPECT_EQ(*readFile(joinPath(st.out, "job_20110405_134501_003.plt")),
            "IN;\r\nJS20,40;\r\nSP1;\r\nLT0,0,0;\r\nPU10,10;\r\nPD20,40;\r\n");
}

// Zoom 50 halves every coordinate: 100,100 becomes 50,50, 200,0 becomes 100,0 and 0,300 becomes
// 0,150, so JS is 100,150. Each PD starts where the last one ended, so each polyline gets a PU at
// the previous point, and type 5 keeps all three pages in one file.
TEST(Dispose, TypeFiveWritesAllPagesAsOne) {
  Station st;
  {
    SettingsStore s = st.store();
    plainPagination(s);
    ASSERT_TRUE(s.set_Graphics_Zoom(50));
  }
  std::string src = st.source("p.HPG", "PD100,100;PG;PD200,0;PG;PD0,300;PG;");
  CollectingOwner owner;
  ASSERT_TRUE(st.dispose(src, owner));
  EXPECT_EQ(st.outputs(), std::vector<std::string>{"p_20110405_134501_001.HPG"});
  EXPECT_EQ(*readFile(joinPath(st.out, "p_20110405_134501_001.HPG")),
            "IN;\r\nJS100,150;\r\n"
            "SP1;\r\nLT0,0,0;\r\nPU0,0;\r\nPD50,50;\r\n"
            "SP1;\r\nLT0,0,0;\r\nPU50,50;\r\nPD100,0;\r\n"
            "SP1;\r\nLT0,0,0;\r\nPU100,0;\r\nPD0,150;\r\n");
}

// Both cases must remove the spike; only the first, with AA_To_Line on, turns the circle into
// lines.
TEST(Dispose, GeometryFiltersRunBeforeWriting) {
  struct Row {
    const char* name;
    void (*settings)(SettingsStore&);
    bool circleStays;
  };
  const Row rows[] = {
      {"circle conversion, sawtooth and point deletion",
       [](SettingsStore& s) {
         ASSERT_TRUE(s.set_AA_To_Line(1));
         ASSERT_TRUE(s.set_Split_DExtraSawtooth(1));
         ASSERT_TRUE(s.set_DeletePoint_Enabled(1));
       },
       false},
      {"sawtooth without pagination",
       [](SettingsStore& s) {
         ASSERT_TRUE(s.set_Split_Page_Enabled(0));
         ASSERT_TRUE(s.set_Optimize_Function(1));
         ASSERT_TRUE(s.set_Auto_Link(0));
         ASSERT_TRUE(s.set_SP_Order(0));
         ASSERT_TRUE(s.set_Leave_Cut(0));
         ASSERT_TRUE(s.set_Split_DExtraSawtooth(0));  // not read: always on without pagination
       },
       true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Station st;
    {
      SettingsStore s = st.store();
      plainPagination(s);
      r.settings(s);
    }
    // A 0.064 mm spike between two 0.08 mm segments.
    std::string src = st.source("f.plt", "PU0,0;PD40,0,41.92,2.56,43.84,0,43.84,40;PU100,100;CI10;");
    CollectingOwner owner;
    ASSERT_TRUE(st.dispose(src, owner));
    std::string page = *readFile(joinPath(st.out, "f_20110405_134501_001.plt"));
    // Only the spike's top vertex 41.92,2.56 goes; the polyline keeps its start, the corner at
    // 43.84,0 and its end.
    EXPECT_NE(page.find("PU0,0;\r\nPD40,0,43.84,0,43.84,40;\r\n"), std::string::npos) << page;
    EXPECT_EQ(page.find("PU100,100;\r\nCI10;\r\n") != std::string::npos, r.circleStays) << page;
  }
}

// The label's strokes are written with its own pen 2, so pen 1 appears only for the line drawn
// after it.
TEST(Dispose, LabelsBecomeStrokesWithTheShippedFont) {
  Station st;
  {
    SettingsStore s = st.store();
    plainPagination(s);
    ASSERT_TRUE(s.set_FontDispose_Enabled(1));
  }
  // The program folder has no font of its own: the installed one is used.
  std::string src = st.source("t.plt", "IN;SP2;SI0.3;PU400,400;LBAb 1\xD6\xD0\xCE\xC4\x03;PU0,0;PD10,0;");
  CollectingOwner owner;
  ASSERT_TRUE(st.dispose(src, owner));
  std::string page = *readFile(joinPath(st.out, "t_20110405_134501_001.plt"));
  EXPECT_EQ(page.find("LB"), std::string::npos) << page;
  EXPECT_GT(std::count(page.begin(), page.end(), 'D'), 40) << page;  // many strokes
  EXPECT_EQ(page.find("SP1;"), page.rfind("SP1;"));                    // only the line is pen 1

  // With the switch off the label reaches the page file as a label.
  ASSERT_TRUE(st.store().set_FontDispose_Enabled(0));
  // The second dispose uses the same stamp and counter and so writes to the same page file name,
  // which the read below picks up.
  CollectingOwner plain;
  ASSERT_TRUE(st.dispose(src, plain));
  page = *readFile(joinPath(st.out, "t_20110405_134501_001.plt"));
  EXPECT_NE(page.find("PU400,400;\r\nLBAb 1\xD6\xD0\xCE\xC4\x03;\r\n"), std::string::npos) << page;
}

// Every case must fail with its message, hand over no item, leave out empty and keep the source
// file.
TEST(Dispose, FailuresLeaveNoOutput) {
  struct Row {
    const char* name;
    void (*settings)(SettingsStore&);
    const char* source;
    const char* message;
  };
  // Page length 0.001 mm is 0.04 units, so a stroke to x 400000 would span ten million pages. A
  // font file placed in the program folder is used in preference to the installed one, so its
  // damage reaches the reader. Align type 0 selects the older engine, whose type 2 refuses the
  // stroke to y -1.
  const Row rows[] = {
      {"empty source", [](SettingsStore&) {}, "", "empty"},
      {"unsafe coordinate", [](SettingsStore&) {}, "PD1e3,5;PD3000000000000,0;", "1e12"},
      {"more pages than allowed",
       [](SettingsStore& s) {
         ASSERT_TRUE(s.set_File_Type(2));
         ASSERT_TRUE(s.set_Page_Length(0.001));
       },
       "PU0,0;PD400000,0;", "more than 9999 pages"},
      {"damaged stroke font",
       [](SettingsStore& s) {
         ASSERT_TRUE(s.set_FontDispose_Enabled(1));
         ASSERT_TRUE(writeFileAtomic(joinPath(s.programFolder(), "QKHZK.dat"), "QK161"));
       },
       "LBA\x03;", "stroke font"},
      {"legacy engine",
       [](SettingsStore& s) {
         ASSERT_TRUE(s.set_Split_AlignType(0));
         ASSERT_TRUE(s.set_File_Type(2));
       },
       "PD1,-1;", "leaves its page"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Station st;
    {
      SettingsStore s = st.store();
      plainPagination(s);
      r.settings(s);
    }
    std::string src = st.source("x.plt", r.source);
    CollectingOwner owner;
    Status result = st.dispose(src, owner);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(r.message), std::string::npos) << result.error();
    EXPECT_TRUE(owner.outputs.empty());
    EXPECT_TRUE(st.outputs().empty());
    EXPECT_TRUE(fileExists(src));
  }
}

// A file written for page 1 must be removed again when page 2 cannot be written, so only the
// blocking folder is left.
TEST(Dispose, APageThatCannotBeWrittenRemovesTheOthers) {
  Station st;
  {
    SettingsStore s = st.store();
    plainPagination(s);
    ASSERT_TRUE(s.set_File_Type(3));
  }
  std::string src = st.source("two.plt", "PD1,1;PG;PD2,2;");
  // A folder where the second page file should go makes its rename fail.
  ASSERT_TRUE(createFolder(joinPath(st.out, "two_20110405_134501_002.plt")));
  CollectingOwner owner;
  Status result = st.dispose(src, owner);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("cannot write a page file"), std::string::npos) << result.error();
  EXPECT_TRUE(owner.outputs.empty());
  EXPECT_EQ(st.outputs(), std::vector<std::string>{"two_20110405_134501_002.plt"});
}

// The owner reports cancellation before any work is done, so dispose must fail without an item or
// a file.
TEST(Dispose, CancelStopsTheJob) {
  struct Cancelling : DisposeOwner {
    bool disposeCancelled() const override { return true; }
    void appendDisposedOutput(const std::string& item) override { items.push_back(item); }
    std::vector<std::string> items;
  };
  Station st;
  {
    SettingsStore s = st.store();
    plainPagination(s);
  }
  std::string src = st.source("c.plt", "PD1,1;");
  Cancelling owner;
  auto engine = makeDisposeEngine(readDisposeSettings(st.store()));
  ASSERT_TRUE(engine);
  EXPECT_FALSE((*engine)->dispose({src, st.out, kStamp}, owner));
  EXPECT_TRUE(owner.items.empty());
  EXPECT_TRUE(st.outputs().empty());
}

// Stored values come through only where their group is on: with pagination and optimisation on
// they are read as stored, but sooAddPagebreak stays false because pen order is off, and sawtooth
// removal stays off with pagination on.
TEST(Dispose, SettingsSnapshotUsesEngineValuesForDisabledGroups) {
  test::TempDir dir;
  SettingsStore s(dir.slash());
  plainPagination(s);
  ASSERT_TRUE(s.set_File_Type(2));
  ASSERT_TRUE(s.set_Graphics_Zoom(250));
  ASSERT_TRUE(s.set_Split_Label("PG;"));
  ASSERT_TRUE(s.set_Add_PG(1));
  ASSERT_TRUE(s.set_Split_AlignType(3));
  ASSERT_TRUE(s.set_Optimize_Function(1));
  ASSERT_TRUE(s.set_Auto_Link(1));
  ASSERT_TRUE(s.set_MinDistance_Close(3.5));
  ASSERT_TRUE(s.set_SP_Order(0));
  ASSERT_TRUE(s.set_SooAddPagebreak(1));

  DisposeSettings on = readDisposeSettings(s);
  EXPECT_EQ(on.fileType, 2);
  EXPECT_DOUBLE_EQ(on.scale, 2.5);
  EXPECT_EQ(on.splitLabel, "PG;");
  EXPECT_TRUE(on.addPG);
  EXPECT_FALSE(on.removeSawtooth);
  EXPECT_EQ(on.alignType, 3);
  EXPECT_TRUE(on.autoLink);
  EXPECT_DOUBLE_EQ(on.minDistanceClose, 3.5);
  EXPECT_FALSE(on.sooAddPagebreak);  // read only with pen order on

  ASSERT_TRUE(s.set_Page_Width(0.0));  // pagination needs both sizes above 0
  ASSERT_TRUE(s.set_Optimize_Function(0));
  // With pagination and optimisation off the engine values apply instead: type 5, scale 1, the
  // default split label list, no PG, sawtooth removal on, align type 1 with the stored 3 kept in
  // storedAlignType, no linking and a close distance of 0.0001.
  DisposeSettings off = readDisposeSettings(s);
  EXPECT_FALSE(off.paginationEnabled());
  EXPECT_EQ(off.fileType, 5);
  EXPECT_DOUBLE_EQ(off.scale, 1.0);
  EXPECT_EQ(off.splitLabel, "PG |PG;|NR |NR;");
  EXPECT_FALSE(off.addPG);
  EXPECT_TRUE(off.removeSawtooth);
  EXPECT_EQ(off.alignType, 1);
  EXPECT_EQ(off.storedAlignType, 3);
  EXPECT_FALSE(off.autoLink);
  EXPECT_DOUBLE_EQ(off.minDistanceClose, 0.0001);
}

// The stroke runs from -100,50 to 20,300. Type 1 leaves it as it is, type 2 moves both axes so the
// minimum is 0,0 (x +100, y -50), and type 3 moves only x, by +100.
TEST(Dispose, AlignmentTypes) {
  struct Row {
    int type;
    const char* expected;
  };
  const Row rows[] = {{1, "-100,50 20,300"}, {2, "0,0 120,250"}, {3, "0,50 120,300"}};
  for (const Row& r : rows) {
    Drawing d;
    PlotReader reader(d, {});
    ASSERT_TRUE(reader.scan("PU-100,50;PD20,300;"));
    alignDrawing(d, r.type);
    const auto& v = d.polylines[0].vertices;
    std::string got = std::to_string(static_cast<int>(v[0].x)) + "," + std::to_string(static_cast<int>(v[0].y)) +
                      " " + std::to_string(static_cast<int>(v[1].x)) + "," + std::to_string(static_cast<int>(v[1].y));
    EXPECT_EQ(got, r.expected) << r.type;
  }
}

// Names with an extension are cut to 50 bytes and then back to a whole UTF-8 character: 49 letters
// plus the two-byte ä would end inside it at byte 50, so the ä is dropped. Without an extension a
// name keeps up to 235 bytes, which with the 20-byte suffix makes 255. Only the last dot starts
// the extension.
TEST(OutputName, BaseNameRules) {
  struct Row {
    std::string source;
    std::string expected;  // file name part
  };
  const std::string sixty(60, 'n');
  const std::string fifty(50, 'n');
  // "ä" is two bytes; the 50-byte cut must not split it.
  const std::string umlauts = std::string(49, 'u') + "\xc3\xa4" + "tail";
  const std::string longBare(300, 'b');
  const Row rows[] = {
      {"/w/a.plt", "a_20110405_134501_001.plt"},
      {"/w/" + sixty + ".plt", fifty + "_20110405_134501_001.plt"},
      {"/w/" + umlauts + ".plt", std::string(49, 'u') + "_20110405_134501_001.plt"},
      {"/w/noext", "noext_20110405_134501_001"},
      {"/w/" + longBare, std::string(255 - 20, 'b') + "_20110405_134501_001"},
      {"/w/x.y.hpg", "x.y_20110405_134501_001.hpg"},
  };
  for (const Row& r : rows) {
    Result<std::string> path = outputPath("/out", r.source, kStamp, 0);
    ASSERT_TRUE(path) << r.source;
    EXPECT_EQ(*path, "/out/" + r.expected);
    EXPECT_LE(fileNamePart(*path).size(), 255U);
  }
  // The index counts from zero: 2 gives 003 and 1233 gives 1234, the counter growing past three
  // digits. A trailing slash on the folder is not doubled.
  EXPECT_EQ(*outputPath("/out/", "/w/a.plt", kStamp, 2), "/out/a_20110405_134501_003.plt");
  EXPECT_EQ(*outputPath("/out", "/w/a.plt", kStamp, 1233), "/out/a_20110405_134501_1234.plt");
  // An extension of 250 bytes cannot fit beside the suffix in 255 bytes, so outputPath fails
  // instead of cutting it.
  EXPECT_FALSE(outputPath("/out", "/w/a." + std::string(250, 'e'), kStamp, 0));
}

// The real markers from the garment CAD: with pagination on, type 5 and every
// step off, one page file carries exactly the source's strokes.
TEST(Dispose, SharedMarkersRoundTrip) {
  const std::string dataDir = std::string(PLOTDESK_TEST_SOURCE_DIR) + "/../shared/data/";
  for (const char* name : {"marker-fabric-b.plt", "marker-fabric-s.plt"}) {
    SCOPED_TRACE(name);
    const std::string path = dataDir + name;
    // GTEST_SKIP returns from the whole test, so a missing first file also skips the second.
    if (!fileExists(path)) GTEST_SKIP() << "marker data not found at " << dataDir;
    Station st;
    {
      SettingsStore s = st.store();
      plainPagination(s);
    }
    CollectingOwner owner;
    ASSERT_TRUE(st.dispose(path, owner));
    ASSERT_EQ(owner.outputs.size(), 1U);
    // An item is the path followed by a semicolon and the extent, so everything from the last
    // semicolon on is cut off to get the path.
    const std::string output = owner.outputs[0].substr(0, owner.outputs[0].rfind(';'));

    Drawing source;
    Drawing result;
    PlotReader sourceReader(source, {});
    PlotReader resultReader(result, {});
    ASSERT_TRUE(sourceReader.loadFile(path));
    ASSERT_TRUE(resultReader.loadFile(output));
    // More than a thousand polylines shows real data was read before counts, vertices and pens are
    // compared one polyline at a time.
    ASSERT_GT(source.polylines.size(), 1000U);
    ASSERT_EQ(result.polylines.size(), source.polylines.size());
    for (size_t i = 0; i < source.polylines.size(); ++i) {
      ASSERT_EQ(result.polylines[i].vertices, source.polylines[i].vertices) << "polyline " << i;
      ASSERT_EQ(result.polylines[i].header.pen, source.polylines[i].header.pen) << "polyline " << i;
    }
  }
}

}  // namespace
}  // namespace plotdesk::engine
