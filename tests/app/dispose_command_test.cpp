/*
 * Runs runDisposeCommand in-process against settings written into a temp home, with a FakeClock
 * and captured output and error streams. Each source is disposed into an output folder under a
 * name built from its stem, a timestamp and a counter. Each item gets one line on the output
 * stream, and each failing source gets its message on the error stream. Exit code 0 means every
 * source was disposed, 1 that a source failed, and 2 that the arguments were not usable.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/dispose_command.h"
#include "config/settings_store.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace plotdesk {
namespace {

using namespace std::string_literals;

// "IN;LB" + two Chinese characters in UTF-16LE, and the same in GBK.
const std::string kGbk = "IN;LB\xd6\xd0\xce\xc4\x03"s;
// a.plt is written with these bytes and must come back, both in place and in the output folder, as
// kGbk followed by two NUL bytes.
const std::string kUtf16Le = "\xff\xfeI\0N\0;\0L\0B\0\x2d\x4e\x87\x65\x03\0"s;

struct CommandRun {
  int code;
  std::string out;
  std::string err;
};

// Builds fresh streams and a FakeClock for each call, so no text or time carries over between
// runs; returns the exit code with both texts.
CommandRun runCommand(const std::vector<std::string>& args, const std::string& home) {
  std::ostringstream out;
  std::ostringstream err;
  FakeClock clock;
  int code = runDisposeCommand(args, home, out, err, clock);
  return {code, out.str(), err.str()};
}

TEST(DisposeCommand, DisposesEachSourceAndReportsItems) {
  test::TempDir dir;
  const std::string home = dir.slash();
  {
    // Scoped so that this store is gone before the command opens the same home. Paging and
    // optimising are off and file code conversion is on, so a.plt is converted.
    SettingsStore s(home);
    ASSERT_TRUE(s.set_Split_Page_Enabled(0));
    ASSERT_TRUE(s.set_Optimize_Function(0));
    ASSERT_TRUE(s.set_FileCode_Conv(1));
  }
  const std::string a = dir.file("a.plt");
  const std::string b = dir.file("b.plt");
  ASSERT_TRUE(writeFileAtomic(a, kUtf16Le));
  ASSERT_TRUE(writeFileAtomic(b, "PD1,1;"));

  // --timestamp fixes the output names, so a.plt in folder o becomes o/a_20110405_134501_001.plt.
  // Each reported item is that path followed by ";0.00 * 0.00".
  CommandRun r = runCommand({a, b, "--out", dir.file("o"), "--timestamp", "20110405_134501"}, home);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, dir.file("o/a_20110405_134501_001.plt") + ";0.00 * 0.00\n" +
                       dir.file("o/b_20110405_134501_001.plt") + ";0.00 * 0.00\n");
  // The source was converted in place before it was disposed.
  EXPECT_EQ(*readFile(a), kGbk + "\0\0"s);
  // The disposed copy holds the converted bytes as well, so conversion happens before the copy is
  // written.
  EXPECT_EQ(*readFile(dir.file("o/a_20110405_134501_001.plt")), kGbk + "\0\0"s);

  // Default output folder, a timestamp from the clock, and one failing source.
  r = runCommand({b, dir.file("missing.plt")}, home);
  // With one good and one missing source, b is still disposed into DisposeFile_Folder under the
  // home, the missing file is named on stderr, and the code is 1.
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find(home + "DisposeFile_Folder/b_"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("missing.plt: File don't exist."), std::string::npos) << r.err;

  // Code 2 in three cases: no source at all, --out without a folder after it, and an unknown
  // option.
  EXPECT_EQ(runCommand({}, home).code, 2);
  EXPECT_EQ(runCommand({a, "--out"}, home).code, 2);
  EXPECT_EQ(runCommand({a, "--bogus"}, home).code, 2);
}

TEST(DisposeCommand, ReportsEngineFailures) {
  test::TempDir dir;
  const std::string home = dir.slash();
  {
    SettingsStore s(home);
    // Split paging is on with align type 0 and file type 2. Under these settings the stroke to y
    // -1 makes the engine fail, so stdout stays empty and stderr carries the engine's reason.
    ASSERT_TRUE(s.set_Split_Page_Enabled(1));
    ASSERT_TRUE(s.set_Split_AlignType(0));
    ASSERT_TRUE(s.set_File_Type(2));
  }
  const std::string a = dir.file("a.plt");
  ASSERT_TRUE(writeFileAtomic(a, "PD1,-1;"));
  CommandRun r = runCommand({a}, home);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("File Dispose fail. (a stroke leaves its page"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace plotdesk
