// The older engine as a dispose engine: files, names, the output list, all or
// nothing on failure, and the same geometry as the main engine where both agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/settings_store.h"
#include "engine/legacy/legacy_disposer.h"
#include "engine/legacy/legacy_reader.h"
#include "engine/legacy/legacy_writer.h"
#include "engine/plot_reader.h"
#include "engine/plot_writer.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace plotdesk::engine {
namespace {

// The stamp goes into every output name between the source's base name and the page number, as in
// a_20110405_134501_001.plt, so expected paths can be written out in full.
constexpr const char* kStamp = "20110405_134501";

// Pagination on at 1000 x 1000 mm, type 5 so nothing is divided, with sawtooth removal, material
// cut and material feed off; each test changes only the fields it checks.
LegacySettings plain() {
  LegacySettings s;
  s.splitPageEnabled = true;
  s.fileType = 5;
  s.pageLength = 1000;
  s.pageWidth = 1000;
  s.removeSawtooth = false;
  s.autoCutMaterial = false;
  s.autoFeedMaterial = false;
  return s;
}

// Each instance gets a fresh temporary folder with an empty out folder inside it, so outputs()
// sees only what a single dispose wrote there.
struct Folders {
  test::TempDir dir;
  std::string out = dir.file("out");
  Folders() { EXPECT_TRUE(createFolder(out)); }
  std::string source(const std::string& name, std::string_view text) const {
    std::string path = dir.file(name);
    EXPECT_TRUE(writeFileAtomic(path, text));
    return path;
  }
  // scanFolder gives names relative to out with a leading separator, which substr(1) drops;
  // sorting makes the list independent of directory order.
  std::vector<std::string> outputs() const {
    std::vector<std::string> names;
    if (auto entries = scanFolder(out, false)) {
      for (const auto& e : *entries) names.push_back(e.relative.substr(1));
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // value() on a file that cannot be read stops the test, so page() is only used for names the
  // dispose must have written.
  std::string page(const std::string& name) const { return readFile(joinPath(out, name)).value(); }
};

// Each call builds a new engine from the given settings, so no state carries over between runs in
// one test.
Status run(const LegacySettings& s, const Folders& f, const std::string& src, DisposeOwner& owner) {
  LegacyPlotDisposer engine(s);
  return engine.dispose({src, f.out, kStamp}, owner);
}

// Align type 0 in the stored settings makes makeDisposeEngine pick the older engine. With type 2
// each stroke goes to the 40000-unit (1000 mm) strip it starts in, so the stroke at 41000 lands on
// page 2 shifted back by 40000 to 1000. Each item is the path, a semicolon and the farthest x and
// y in mm: 400 / 40 = 10.00 and 0.00 for page 1, 1000 / 40 = 25.00 and 4000 / 40 = 100.00 for page
// 2.
TEST(LegacyDispose, ChosenByTheOldTypeAlignment) {
  Folders f;
  const std::string home = f.dir.slash() + "home/";
  ASSERT_TRUE(createFolder(home));
  {
    SettingsStore s(home);
    ASSERT_TRUE(s.set_Split_AlignType(0));
    ASSERT_TRUE(s.set_Split_Page_Enabled(1));
    ASSERT_TRUE(s.set_File_Type(2));
    ASSERT_TRUE(s.set_Page_Length(1000.0));
    ASSERT_TRUE(s.set_Page_Width(1000.0));
    ASSERT_TRUE(s.set_Auto_CutMaterial(0));
    ASSERT_TRUE(s.set_Auto_FeedMaterial(0));
  }
  const std::string src = f.source("a.plt", "PU0,0;PD400,0;PU41000,0;PD41000,4000;");
  auto engine = makeDisposeEngine(readDisposeSettings(SettingsStore(home).snapshot()));
  ASSERT_TRUE(engine) << engine.error();
  CollectingOwner owner;
  ASSERT_TRUE((*engine)->dispose({src, f.out, kStamp}, owner));
  EXPECT_EQ(owner.outputs, (std::vector<std::string>{joinPath(f.out, "a_20110405_134501_001.plt") + ";10.00 * 0.00",
                                                     joinPath(f.out, "a_20110405_134501_002.plt") + ";25.00 * 100.00"}));
  // Pages after the first open with IN, and each page ends with JS at its farthest point followed
  // by CRLF.
  EXPECT_EQ(f.page("a_20110405_134501_002.plt"), "IN;LT;SP1;PU1000,0;PD1000,4000;JS1000,4000;\r\n");
}

// Every setting is read even with pagination and optimisation switched off, so the stored values
// survive; zoom 50 reads back as a scale of 0.5.
TEST(LegacyDispose, ReadsEverySettingWhateverTheSwitchesSay) {
  test::TempDir dir;
  {
    SettingsStore s(dir.slash());
    ASSERT_TRUE(s.set_Split_Page_Enabled(0));
    ASSERT_TRUE(s.set_File_Type(4));
    ASSERT_TRUE(s.set_Graphics_Zoom(50));
    ASSERT_TRUE(s.set_Add_PG(1));
    ASSERT_TRUE(s.set_Optimize_Function(0));
    ASSERT_TRUE(s.set_Auto_Link(1));
    ASSERT_TRUE(s.set_SP_Order(1));
    ASSERT_TRUE(s.set_AddSPNewFile(1));
    ASSERT_TRUE(s.set_MinDistance_Close(2.5));
  }
  const LegacySettings s = readLegacySettings(SettingsStore(dir.slash()).snapshot());
  EXPECT_FALSE(s.paginationEnabled());
  EXPECT_EQ(s.fileType, 4);
  EXPECT_DOUBLE_EQ(s.scale(), 0.5);
  EXPECT_TRUE(s.addPG);
  EXPECT_DOUBLE_EQ(s.minDistanceClose, 2.5);
  // Optimisation off switches its steps off, whatever they say.
  EXPECT_TRUE(s.autoLink && s.spOrder && s.addSPNewFile);
  EXPECT_FALSE(s.effectiveAutoLink() || s.effectiveSpOrder() || s.effectiveAddSPNewFile());
  EXPECT_TRUE(s.initialPenList().empty());
}

// With pagination off the older engine copies the source bytes unchanged, keeps the extension's
// case, and leaves nothing after the item's semicolon, unlike the main engine's 0.00 * 0.00.
TEST(LegacyDispose, CopiesWithoutPaginationOrOptimisation) {
  Folders f;
  LegacySettings s = plain();
  s.splitPageEnabled = false;
  const std::string src = f.source("b.HPG", "PU0,0;PD5,5;");
  CollectingOwner owner;
  ASSERT_TRUE(run(s, f, src, owner));
  EXPECT_EQ(owner.outputs, std::vector<std::string>{joinPath(f.out, "b_20110405_134501_001.HPG") + ";"});
  EXPECT_EQ(f.page("b_20110405_134501_001.HPG"), "PU0,0;PD5,5;");
}

// The contour file draws the page's bounding box, 100..400 by 200..500, as a closed rectangle with
// two decimals between PG commands. Its item has no extent and comes before the page's item, whose
// extent is 400 / 40 = 10.00 by 500 / 40 = 12.50.
TEST(LegacyDispose, ContourFilesStandBeforeTheirPages) {
  Folders f;
  LegacySettings s = plain();
  s.scanExtContour = true;
  const std::string src = f.source("c.plt", "PU100,200;PD400,500;");
  CollectingOwner owner;
  ASSERT_TRUE(run(s, f, src, owner));
  const std::string contour = joinPath(f.out, "c_20110405_134501_001_SECF.plt");
  EXPECT_EQ(owner.outputs,
            (std::vector<std::string>{contour, joinPath(f.out, "c_20110405_134501_001.plt") + ";10.00 * 12.50"}));
  EXPECT_EQ(readFile(contour).value(),
            "PG;IN;SP0;PU100.00,200.00;PD100.00,200.00,400.00,200.00,400.00,500.00,100.00,500.00,100.00,200.00; PG;");
}

// Two pages each holding pens 1 and 2 give four files, and the counter runs on across pages
// instead of restarting at each page.
TEST(LegacyDispose, AFilePerPenAndPageIsNumberedInWritingOrder) {
  Folders f;
  LegacySettings s = plain();
  s.fileType = 3;
  s.optimise = s.spOrder = s.addSPNewFile = true;
  const std::string src = f.source("d.plt", "SP1;PU0,0;PD10,0;SP2;PU0,10;PD10,10;PG;SP1;PU0,20;PD10,20;SP2;PU0,30;PD10,30;");
  CollectingOwner owner;
  ASSERT_TRUE(run(s, f, src, owner));
  EXPECT_EQ(f.outputs(), (std::vector<std::string>{"d_20110405_134501_001.plt", "d_20110405_134501_002.plt",
                                                   "d_20110405_134501_003.plt", "d_20110405_134501_004.plt"}));
  EXPECT_EQ(owner.outputs.size(), 4U);
}

// Each case must fail with its message, hand no item to the owner and leave nothing in out except
// a folder put there to block a name.
TEST(LegacyDispose, FailuresLeaveNoFileAndNoItem) {
  struct Row {
    const char* name;
    int fileType;
    const char* input;
    const char* blockedName;  // a folder in the way of this page file
    const char* message;
  };
  // The 0 to 50000 stroke crosses the strip end at 40000, which type 2 refuses. In the second case
  // page 1 can be written before page 2's name turns out to be blocked, and it must be gone again
  // afterwards.
  const Row rows[] = {
      {"a stroke off its page with type 2", 2, "PU0,0;PD50000,0;", nullptr, "file type 2"},
      {"a page file that cannot be written", 3, "PU0,0;PD1,1;PG;PU0,0;PD2,2;", "e_20110405_134501_002.plt",
       "cannot write a page file"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Folders f;
    LegacySettings s = plain();
    s.fileType = r.fileType;
    if (r.blockedName != nullptr) {
      ASSERT_TRUE(createFolder(joinPath(f.out, r.blockedName)));
    }
    const std::string src = f.source("e.plt", r.input);
    CollectingOwner owner;
    Status st = run(s, f, src, owner);
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find(r.message), std::string::npos) << st.error();
    EXPECT_TRUE(owner.outputs.empty());
    const std::vector<std::string> left = r.blockedName ? std::vector<std::string>{r.blockedName} : std::vector<std::string>{};
    EXPECT_EQ(f.outputs(), left);
  }
  Folders f;
  CollectingOwner owner;
  // A source that does not exist fails before anything is written.
  EXPECT_FALSE(run(plain(), f, f.dir.file("missing.plt"), owner));
  // The owner reports cancellation from the start; appendDisposedOutput still records anything
  // handed over, so the check can see that nothing was.
  struct Cancelling final : DisposeOwner {
    void appendDisposedOutput(const std::string& item) override { outputs.push_back(item); }
    bool disposeCancelled() const override { return true; }
    std::vector<std::string> outputs;
  } cancelling;
  Status st = run(plain(), f, f.source("f.plt", "PU0,0;PD1,1;"), cancelling);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().find("cancelled"), std::string::npos) << st.error();
  EXPECT_TRUE(cancelling.outputs.empty());
  EXPECT_TRUE(f.outputs().empty());
}

// Polylines of a page file as the main reader sees them: pen and vertices.
std::vector<std::pair<int, std::vector<Point>>> geometry(std::string_view page) {
  // Default reader options, so pages from both engines are read back the same way whatever
  // settings wrote them.
  Drawing d;
  PlotReader reader(d, ReaderOptions{});
  EXPECT_TRUE(reader.scan(page));
  std::vector<std::pair<int, std::vector<Point>>> lines;
  for (const Polyline& p : d.polylines) lines.push_back({p.header.pen, p.vertices});
  return lines;
}

// With type 5 and no filters both engines give exactly one page. Only pens and vertices are
// compared, so the two writers may lay out their commands differently and still agree.
TEST(LegacyDispose, SamePageGeometryAsTheMainEngine) {
  const char* inputs[] = {
      "IN;SP1;PU0,0;PD400,0,400,400;PU;SP3;PU600,0;PD600,600;PU;",
      "PU100,100;PD200,100;PD200,200;SP2;PD100,200;PU;PR;PU50,50;PD10,0,0,10,-10,0;PA;PU0,0;PD5000,3000;",
      "SP4;PU10,10;PD20,20;PU25,25;PD30,30;PU300,300;PD301,300,301,301;SP1;PU0,0;PD0,9000;",
  };
  LegacySettings legacy = plain();
  // The main engine's settings are set to match plain(): pagination on, type 5, sawtooth removal
  // off.
  DisposeSettings main;
  main.splitPageEnabled = true;
  main.fileType = 5;
  main.removeSawtooth = false;
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    Drawing d;
    PlotReader reader(d, main.readerOptions());
    ASSERT_TRUE(reader.scan(input));
    const std::vector<PageContent> pages = collectPages(d);
    ASSERT_EQ(pages.size(), 1U);
    LegacyReader legacyReader(legacy);
    LegacyDrawing ld;
    ASSERT_TRUE(legacyReader.scan(input, ld));
    const std::vector<LegacyPageFile> files = writeLegacyPages(ld, legacy);
    ASSERT_EQ(files.size(), 1U);
    EXPECT_EQ(geometry(files[0].bytes), geometry(writePage(d, pages[0], main, true)));
  }
}

}  // namespace
}  // namespace plotdesk::engine
