/*
 * Tests JobList's saved file. Every change to the list rewrites an INI-like text with a [FileList]
 * total, followed by one numbered section per row, and reloading that file must give back the same
 * rows. Emptying the list deletes the file instead. Load accepts CRLF text, missing keys and a
 * missing file.
 */
#include "console/job_list.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace plotdesk::console {
namespace {

// Builds a row whose only set value is X1; section gives the text that such a row is expected to
// save as at index i.
JobRow row(const char* name, const char* x1 = "0.00") {
  JobRow r;
  r.name = name;
  r.folder = "/jobs";
  r.x[0] = x1;
  return r;
}

std::string section(int i, const char* name, const char* x1 = "0.00") {
  return "[" + std::to_string(i) + "]\nFileName=" + name + "\nFilePath=/jobs\nX1=" + x1 +
         "\nX2=0.00\nX3=0.00\nX4=0.00\nX5=0.00\n";
}

// The modify case stores 12.345 and expects "12.35", so values are saved with two decimals. Remove
// and the moves renumber the sections, so they always run from 0 to total-1.
TEST(JobListFile, OperationsGiveTheFileText) {
  struct Case {
    const char* name;
    std::function<void(JobList&)> change;
    std::string want;  // "" : no file
  } cases[] = {
      {"three jobs", [](JobList&) {},
       "[FileList]\nFileListTotal=3\n" + section(0, "a.plt") + section(1, "b.plt") + section(2, "c.plt")},
      {"delete job 2 renumbers job 3", [](JobList& l) { ASSERT_TRUE(l.remove(1)); },
       "[FileList]\nFileListTotal=2\n" + section(0, "a.plt") + section(1, "c.plt")},
      {"modify", [](JobList& l) { ASSERT_TRUE(l.modify(2, {12.345, 0, 0, 0, 0})); },
       "[FileList]\nFileListTotal=3\n" + section(0, "a.plt") + section(1, "b.plt") + section(2, "c.plt", "12.35")},
      {"up", [](JobList& l) { ASSERT_TRUE(l.moveUp(2)); },
       "[FileList]\nFileListTotal=3\n" + section(0, "a.plt") + section(1, "c.plt") + section(2, "b.plt")},
      {"down", [](JobList& l) { ASSERT_TRUE(l.moveDown(0)); },
       "[FileList]\nFileListTotal=3\n" + section(0, "b.plt") + section(1, "a.plt") + section(2, "c.plt")},
      {"clear deletes the file", [](JobList& l) { ASSERT_TRUE(l.clear()); }, ""},
      {"deleting every job deletes the file",
       [](JobList& l) {
         while (l.size()) ASSERT_TRUE(l.remove(0));
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string file = dir.file(kJobListFileName);
    JobList list(file);
    // Add saves the file each time, since the unchanged "three jobs" case still expects the file.
    for (const char* n : {"a.plt", "b.plt", "c.plt"}) ASSERT_TRUE(list.add(row(n)));
    c.change(list);
    if (c.want.empty()) {
      EXPECT_FALSE(fileExists(file));
      continue;
    }
    EXPECT_EQ(readFile(file).value(), c.want);
    // A second list loading the same file must produce text identical to what was saved.
    JobList again(file);
    ASSERT_TRUE(again.load());
    EXPECT_EQ(JobList::fileText(again.rows()), c.want);  // what is loaded is what was saved
  }
}

TEST(JobListFile, LoadsWhatTheOldProgramWrote) {
  test::TempDir dir;
  const std::string file = dir.file(kJobListFileName);
  // Lines end in CRLF and the second section has only FileName; both must still load.
  ASSERT_TRUE(writeFileAtomic(file, "[FileList]\r\nFileListTotal=2\r\n[0]\r\nFileName=a.plt\r\nFilePath=/j\r\n"
                                    "X1=1.50\r\n[1]\r\nFileName=b.plt\r\n"));
  JobList list(file);
  ASSERT_TRUE(list.load());
  ASSERT_EQ(list.size(), 2u);
  // path joins FilePath and FileName with a slash.
  EXPECT_EQ(list.rows()[0].path(), "/j/a.plt");
  EXPECT_FLOAT_EQ(list.rows()[0].values()[0], 1.5f);
  EXPECT_EQ(list.rows()[1].x[0], "");  // missing keys read empty
  JobList none(dir.file("absent.ini"));
  // A missing file gives an empty list, not a load failure.
  EXPECT_TRUE(none.load());
  EXPECT_EQ(none.size(), 0u);
}

TEST(JobListFile, ButtonEnabling) {
  test::TempDir dir;
  JobList list(dir.file(kJobListFileName));
  // With an empty list every button is off.
  auto e = list.enabling();
  EXPECT_FALSE(e.modify || e.remove || e.clear || e.print || e.up || e.down);
  for (const char* n : {"a.plt", "b.plt", "c.plt"}) ASSERT_TRUE(list.add(row(n)));
  // The first row can move down but not up, and the last row the reverse.
  list.select(0);
  e = list.enabling();
  EXPECT_TRUE(e.modify && e.remove && e.clear && e.print && e.down);
  EXPECT_FALSE(e.up);
  list.select(2);
  e = list.enabling();
  EXPECT_TRUE(e.up);
  EXPECT_FALSE(e.down);
  // Selecting an index past the end leaves no selection.
  list.select(7);
  EXPECT_FALSE(list.selection());
}

}  // namespace
}  // namespace plotdesk::console
