// The library's calls: preparation, its remembered state, the scratch files,
// glyph overrides and the notifier.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "zuda/canvas/recording_canvas.h"
#include "zuda/zuda.hpp"

namespace zuda {
namespace {

using Steps = std::vector<std::string>;
using test::TempFolder;
using test::readFile;
using test::writeFile;

// A frame touching the drawing's limits and one square inside it.
const std::string kFramed =
    "IN;\nPU0,0;PD10000,0;PD10000,10000;PD0,10000;PD0,0;\nPU2000,2000;PD3000,2000;PD3000,3000;PD2000,3000;PD2000,2000;";
// The axes are not kept in these tests, so the frame's 10000,0 appears as L 0,10000.
const Steps kFrameSteps{"M 0,0", "L 0,10000", "L 10000,10000", "L 10000,0", "L 0,0"};
const Steps kSquareSteps{"M 2000,2000", "L 2000,3000", "L 3000,3000", "L 3000,2000", "L 2000,2000"};

Steps concat(std::initializer_list<Steps> parts) {
  Steps out;
  for (const Steps& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Each test gets its own scratch folder and a Word.ini path that does not exist until a test
// writes it. The notifier is cleared so that an earlier test's callback cannot fire.
class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    zuda_set_scratch_dir(scratch.path().c_str());
    zuda_set_word_ini(folder.file("Word.ini").c_str());
    zuda_set_notifier(nullptr, nullptr);
  }

  Steps drawn(const std::string& path, DrawOptions options = {}) {
    RecordingCanvas canvas;
    draw(path, canvas, options);
    return canvas.steps;
  }

  // Writes the content into the test's plot folder and returns the full path for the calls under
  // test.
  std::string plot(const std::string& name, const std::string& content) {
    writeFile(folder.file(name), content);
    return folder.file(name);
  }

  TempFolder folder;
  TempFolder scratch;
};

TEST_F(Library, ContoursAreDrawnAfterTheRestGreenWhenHighlighted) {
  // The frame is drawn first, then the inner square as the contour. The scratch file "11" holds
  // just that contour between IN;PA; and PG;, and "11111" contains no line break.
  std::string file = plot("framed.plt", kFramed);
  Steps greenSquare = kSquareSteps;
  greenSquare.insert(greenSquare.begin() + 1, "P 0,255,0,1");
  greenSquare.push_back("O");
  EXPECT_EQ(drawn(file, {1, false, true}), concat({kFrameSteps, greenSquare}));
  // Without highlight the contours keep the canvas's pen but are still drawn.
  EXPECT_EQ(drawn(file, {1, false, false}), concat({kFrameSteps, kSquareSteps}));
  EXPECT_EQ(readFile(scratch.file("11")), "IN;PA;PU2000,2000;PD3000,2000;PD3000,3000;PD2000,3000;PD2000,2000;PG;");
  EXPECT_EQ(readFile(scratch.file("11111")).find('\n'), std::string::npos);
}

TEST_F(Library, PenTwoSectionIsDrawnInOrder) {
  std::string file = plot("pen2.plt", "SP1;PU0,0;PD10,0;SP2;PD10,10;");
  EXPECT_EQ(drawn(file, {1, true, true}), (Steps{"M 0,0", "L 10,0", "P 0,255,0,1", "L 10,10", "O"}));
  // FindSP2 reports 0 because the file has no closed path, even though it already uses pen 2.
  EXPECT_EQ(FindSP2(file.c_str(), nullptr, 0, 0, 0), 0);
}

TEST_F(Library, KeepAxesOfTheCallerCountsOnTheFirstDraw) {
  std::string file = plot("line.plt", "PU10,20;PD30,40;");
  EXPECT_EQ(drawn(file, {1, true, false}), (Steps{"M 10,20", "L 30,40"}));
  // With divisor 2 and the axes not kept, 10,20 is swapped to 20,10 and halved to M 10,5; 30,40
  // becomes L 20,15.
  EXPECT_EQ(drawn(file, {2, false, false}), (Steps{"M 10,5", "L 20,15"}));
}

// The prepared drawing is reused only while the file is unchanged. A missing file clears it, and a
// scan rewrites the scratch files, which forces preparation again.
TEST_F(Library, RememberedPreparationFollowsTheFile) {
  std::string a = plot("a.plt", "PU1,1;PD2,2;");
  std::string b = folder.file("missing.plt");
  DrawOptions keep{1, true, false};
  EXPECT_EQ(drawn(a, keep), (Steps{"M 1,1", "L 2,2"}));
  // A changed file is prepared again.
  writeFile(a, "PU5,5;PD6,6;PD7,7;");
  EXPECT_EQ(drawn(a, keep), (Steps{"M 5,5", "L 6,6", "L 7,7"}));
  // A missing file draws nothing and does not leave the old drawing behind.
  EXPECT_EQ(drawn(b, keep), Steps{});
  // Scans rewrite the scratch files, so the next draw prepares again.
  EXPECT_EQ(CreateFile_11(a.c_str(), nullptr, 1, 1), 0);
  EXPECT_EQ(drawn(a, keep), (Steps{"M 5,5", "L 6,6", "L 7,7"}));
  EXPECT_EQ(fnDrawCDC_1(a.c_str(), nullptr, 1, 1), 1);
  EXPECT_EQ(drawn(a, keep), (Steps{"M 5,5", "L 6,6", "L 7,7"}));
}

TEST_F(Library, ContourSeparationResults) {
  std::string framed = plot("framed.plt", kFramed);
  std::string none = plot("none.plt", "PU0,0;PD500,500;");
  // Returns 1 and writes 11.plt with the frame under SP1 and the contour under SP2. A file without
  // a contour, or a missing file, gives 0.
  EXPECT_EQ(FindSP2(framed.c_str(), nullptr, 0, 0, 0), 1);
  EXPECT_EQ(readFile(scratch.file("11.plt")),
            "IN;PA;SP1;PU0,0;PD10000,0;PD10000,10000;PD0,10000;PD0,0;SP2;"
            "PU2000,2000;PD3000,2000;PD3000,3000;PD2000,3000;PD2000,2000;PG;");
  EXPECT_EQ(FindSP2(none.c_str(), nullptr, 0, 0, 0), 0);
  EXPECT_EQ(FindSP2(folder.file("missing.plt").c_str(), nullptr, 0, 0, 0), 0);
  // CreateFile_11 scans the file it is given as it stands.
  EXPECT_EQ(CreateFile_11(framed.c_str(), nullptr, 1, 1), 1);
  EXPECT_EQ(CreateFile_11(none.c_str(), nullptr, 1, 1), 0);
}

TEST_F(Library, ScanFailsWhenItCannotWrite) {
  std::string framed = plot("framed.plt", kFramed);
  // No folder can be created under /proc, so the scan fails and the draw records nothing.
  zuda_set_scratch_dir("/proc/zuda-cannot-exist");
  EXPECT_EQ(CreateFile_11(framed.c_str(), nullptr, 1, 1), 0);
  EXPECT_EQ(drawn(framed), Steps{});
}

TEST_F(Library, NotifierHearsEachContour) {
  int calls = 0;
  // The lambda has no captures, so it converts to a plain function pointer; the counter reaches it
  // through the user pointer.
  zuda_set_notifier([](void* user, const char*) { ++*static_cast<int*>(user); }, &calls);
  std::string file =
      plot("two.plt", kFramed + "PU5000,5000;PD6000,5000;PD6000,6000;PD5000,6000;PD5000,5000;");
  drawn(file);
  EXPECT_EQ(calls, 2);
}

TEST_F(Library, WordIniOverridesAGlyph) {
  std::string file = plot("label.plt", "PU1000,500;LB1;");
  // Code 49 takes this override. Placed at 1000,500 with the default direction, the item 200,100
  // lands at 1000+100, 500-200, which is L 1100,300.
  writeFile(folder.file("Word.ini"), "[49]\r\n1=PU0,0;PD200,100;E\r\n");
  EXPECT_EQ(drawn(file, {1, true, false}), (Steps{"M 1000,500", "L 1100,300"}));
  // The value does not begin with P, so it is ignored and the built-in glyph is drawn.
  writeFile(folder.file("Word.ini"), "[49]\r\n1=U0,0;PD200,100;E\r\n");
  // A changed override file is read again, and this value is no glyph.
  EXPECT_EQ(drawn(file, {1, true, false}).size(), 11u);  // the built-in "1": three strokes
}

TEST_F(Library, FileSizeIsTheLargestPosition) {
  // The largest x is 300, because 300.9 is truncated; the largest y is 900. The negative positions
  // do not lower the result, and the line break inside PD does not split the numbers.
  std::string file = plot("size.plt", "IN;PU10,20;PD\n300.9,40;PA5,900;PD-7000,-8000;");
  Zuda size = fileSize(file);
  EXPECT_EQ(size.x, 300);
  EXPECT_EQ(size.y, 900);
  size = fileSize(folder.file("missing.plt"));
  EXPECT_EQ(size.x, 0);
  EXPECT_EQ(size.y, 0);
}

// fnDrawCDC returns 1 for an empty name, a null name and a null canvas, and in each of these cases
// nothing reaches the recording canvas.
TEST_F(Library, TrivialCalls) {
  EXPECT_EQ(fnData(), 42);
  RecordingCanvas canvas;
  zuda_canvas c = canvas.cCanvas();
  EXPECT_EQ(fnDrawCDC("", &c, 1, 0, 0), 1);
  EXPECT_EQ(fnDrawCDC(nullptr, &c, 1, 0, 0), 1);
  EXPECT_EQ(fnDrawCDC(plot("x.plt", "PU1,1;PD2,2;").c_str(), nullptr, 1, 0, 0), 1);
  EXPECT_TRUE(canvas.steps.empty());
  CData d;
  d = CData();
}

TEST(LibraryDefaults, ScratchFilesLiveInAPrivateFolder) {
  TempFolder tmp;
  TempFolder files;
  // With no scratch folder set, the library makes a single folder named zuda-* under TMPDIR. It
  // has mode 0700 and holds 11.plt.
  ASSERT_EQ(setenv("TMPDIR", tmp.path().c_str(), 1), 0);
  zuda_set_scratch_dir(nullptr);
  test::writeFile(files.file("a.plt"), kFramed);
  EXPECT_EQ(FindSP2(files.file("a.plt").c_str(), nullptr, 0, 0, 0), 1);
  DIR* d = opendir(tmp.path().c_str());
  ASSERT_NE(d, nullptr);
  std::vector<std::string> made;
  while (dirent* e = readdir(d)) {
    if (std::string(e->d_name).rfind("zuda-", 0) == 0) made.push_back(tmp.path() + "/" + e->d_name);
  }
  closedir(d);
  ASSERT_EQ(made.size(), 1u);
  struct stat st {};
  ASSERT_EQ(stat(made[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_NE(readFile(made[0] + "/11.plt").find("SP2;"), std::string::npos);
  // These four names are the scratch files this test removes before the folder itself can be
  // deleted.
  for (const char* name : {"1", "11", "11.plt", "11111"}) unlink((made[0] + "/" + name).c_str());
  rmdir(made[0].c_str());
}

TEST(LibraryDefaults, NoScratchFolderMeansNothingIsWritten) {
  TempFolder files;
  // TMPDIR cannot be used here. Moving into the plot folder would show any fallback that writes a
  // .tmp file into the current folder.
  ASSERT_EQ(setenv("TMPDIR", "/proc/zuda-cannot-exist", 1), 0);
  zuda_set_scratch_dir(nullptr);
  test::writeFile(files.file("a.plt"), kFramed);
  ASSERT_EQ(chdir(files.path().c_str()), 0);
  EXPECT_EQ(FindSP2(files.file("a.plt").c_str(), nullptr, 0, 0, 0), 0);
  RecordingCanvas canvas;
  zuda_canvas c = canvas.cCanvas();
  EXPECT_EQ(fnDrawCDC(files.file("a.plt").c_str(), &c, 1, 0, 0), 1);
  EXPECT_TRUE(canvas.steps.empty());
  EXPECT_NE(access(files.file(".tmp").c_str(), F_OK), 0);
  // Leaves the folder before TempFolder removes it.
  ASSERT_EQ(chdir("/"), 0);
}

}  // namespace
}  // namespace zuda
