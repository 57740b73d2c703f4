/*
 * Checks the job-file helpers and the job list. The tests cover which file names a filter accepts,
 * how a backup name gets its time stamp, what a folder scan returns, how JobQueue edits rows and
 * reports each change to subscribers, and how a size text is parsed. A second part writes a
 * settings store and reads it back into PipelineSettings. Paths in results are relative to the
 * scanned folder and carry a leading slash.
 */
#include "pipeline/job_files.h"

#include <gtest/gtest.h>

#include "pipeline/job.h"
#include "platform/files.h"
#include "tests/watcher/temp_folder.h"

namespace plotdesk {
namespace {

// Filters are semicolon lists of *.EXT entries, compared without regard to case against the whole
// extension after the file name's last dot. Blanks around entries are ignored, an empty filter
// accepts nothing, and QKTCC.TXT is refused even by *.*.
TEST(IsJobName, ComparesTheWholeExtensionIgnoringCase) {
  struct Case {
    const char* path;
    const char* filter;
    bool job;
  } cases[] = {
      {"/w/a.plt", "*.PLT;*.HPG;", true},
      {"/w/b.Plt", "*.PLT;*.HPG;", true},
      {"/w/c.hpg", "*.plt;*.HPG;", true},
      {"/w/c.plt.bak", "*.PLT;*.HPG;", false},
      {"/w/d.pl", "*.PLT;*.HPG;", false},     // a substring of an entry is not enough
      {"/w.plt/readme", "*.PLT;*.HPG;", false},  // the dot of a folder does not count
      {"/w/plt", "*.PLT", false},
      {"/w/any", "*.*", true},
      {"/w/QKTCC.TXT", "*.*", false},        // the transfer marker never is a job
      {"/w/qktcc.txt", "*.TXT", false},
      {"/w/a.plt", "", false},
      {"/w/a.plt", " *.PLT ; *.HPG", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isJobName(c.path, c.filter), c.job) << c.path << " / " << c.filter;
}

// The stamp goes before the last dot of the file name and the folder part is dropped: x.y.hpg with
// T becomes /x.y_T.hpg, and a name without a dot just gets _T at its end.
TEST(BackupSourceName, SplitsAtTheLastDotOfTheName) {
  EXPECT_EQ(backupSourceName("/w/a.plt", "20110405_134501"), "/a_20110405_134501.plt");
  EXPECT_EQ(backupSourceName("/w/sub/x.y.hpg", "T"), "/x.y_T.hpg");
  EXPECT_EQ(backupSourceName("/w.d/noext", "T"), "/noext_T");
}

TEST(ScanJobs, TakesPlotFilesOnlyAndSubFoldersWhenAsked) {
  testing_support::TempFolder tmp;
  // Each file's folder is created first; neither .hidden/d.plt nor the folder named folder.plt may
  // appear in any scan.
  for (const char* f : {"a.plt", "b.HPG", "notes.txt", "QKTCC.TXT", "sub/c.plt", ".hidden/d.plt"}) {
    ASSERT_TRUE(createFolder(std::string(folderPart(tmp.at(f)))).ok());
    testing_support::writeText(tmp.at(f), "IN;");
  }
  ASSERT_TRUE(createFolder(tmp.at("folder.plt")).ok());
  // Without sub-folders only top-level jobs are returned; notes.txt appears only under *.*, and
  // QKTCC.TXT never appears.
  EXPECT_EQ(scanJobs(tmp.path(), "*.PLT;*.HPG;", false), (std::vector<std::string>{"/a.plt", "/b.HPG"}));
  EXPECT_EQ(scanJobs(tmp.path(), "*.PLT;*.HPG;", true),
            (std::vector<std::string>{"/a.plt", "/b.HPG", "/sub/c.plt"}));
  EXPECT_EQ(scanJobs(tmp.path(), "*.*", false),
            (std::vector<std::string>{"/a.plt", "/b.HPG", "/notes.txt"}));
  // A missing folder gives an empty list, not an error.
  EXPECT_TRUE(scanJobs(tmp.at("missing"), "*.*", true).empty());
}

TEST(JobQueue, EditsJobsAndReportsEachChange) {
  JobQueue list;
  std::vector<std::string> changes;
  // The kinds are indexed by the change kind's value in the order insert, remove, change, reset;
  // first is the row where the change starts.
  int id = list.subscribe([&](const QueueChange& c) {
    static const char* kinds[] = {"ins", "rem", "chg", "reset"};
    changes.push_back(std::string(kinds[static_cast<int>(c.kind)]) + std::to_string(c.first));
  });
  list.append(queuedJob("/a.plt", "10.00 * 20.00", "/w/a.plt"));
  list.append(queuedJob("/b.plt", "", "/w/b.plt"));
  // A negative index is clamped to the front, so c.plt becomes row 0 and a.plt shifts to row 1.
  list.insert(-5, queuedJob("/c.plt", "1 * 1", ""));
  EXPECT_EQ(list.at(0).entry, "/c.plt");
  EXPECT_EQ(list.at(1).widthMm, 10.0);
  EXPECT_EQ(list.at(1).heightMm, 20.0);
  EXPECT_EQ(list.at(2).widthMm, 0.0);  // no size given
  // A move keeps the whole job, size and source included.
  EXPECT_TRUE(list.move(1, 2));
  EXPECT_EQ(list.at(2).sizeText, "10.00 * 20.00");
  EXPECT_EQ(list.at(2).source, "/w/a.plt");
  // A move to a row past the end fails and reports nothing.
  EXPECT_FALSE(list.move(0, 3));
  EXPECT_EQ(list.find("/b.plt"), 1);
  EXPECT_FALSE(list.find("/b"));
  Job failed = list.at(1);
  failed.state = JobState::SendFailed;
  list.update(1, failed);
  list.update(7, failed);  // outside: nothing
  list.remove(0);
  // Removing a row that is not there reports nothing.
  list.remove(5);
  // After unsubscribing, clear reports no reset.
  list.unsubscribe(id);
  list.clear();
  // Trace: the two appends give ins0 and ins1, the clamped insert gives ins0, the move gives rem1
  // then ins2, the one valid update gives chg1 and the one valid removal gives rem0.
  EXPECT_EQ(changes, (std::vector<std::string>{"ins0", "ins1", "ins0", "rem1", "ins2", "chg1", "rem0"}));
}

// Only "W * H", with single spaces around the star and nothing after the second number, is
// accepted; on failure w and h are not checked.
TEST(JobQueue, SizeTextParsesOnlyItsOwnForm) {
  struct Row {
    const char* text;
    bool ok;
    double w, h;
  } rows[] = {{"10.00 * 20.50", true, 10.0, 20.5}, {"0.00 * 0.00", true, 0, 0}, {"", false, 0, 0},
              {"10.00*20.00", false, 0, 0},      {"a * 1", false, 0, 0},      {"1 * 2x", false, 0, 0}};
  for (const Row& r : rows) {
    double w = 0, h = 0;
    EXPECT_EQ(parseSizeText(r.text, w, h), r.ok) << r.text;
    if (r.ok) {
      EXPECT_EQ(w, r.w);
      EXPECT_EQ(h, r.h);
    }
  }
}

}  // namespace
}  // namespace plotdesk

#include "config/settings_store.h"
#include "pipeline/pipeline_settings.h"

namespace plotdesk {
namespace {

TEST(PipelineSettings, ReadsTheStoreWithFoldersAndUpperCaseFilter) {
  testing_support::TempFolder tmp;
  const std::string home = tmp.path() + "/";
  {
    // The store is closed at the end of this block, before fromStore reads it.
    SettingsStore store(home);
    ASSERT_TRUE(store.set_Watcher_Filter("*.plt;*.Hpgl;").ok());
    ASSERT_TRUE(store.set_Watcher_Dir(tmp.at("in/")).ok());
    ASSERT_TRUE(store.set_FNExist_DelItem(1).ok());
    ASSERT_TRUE(store.set_Transfer_DelayTime(7).ok());
  }
  // The test expects the filter upper-cased, the watch folder without its trailing slash, the
  // other three folders as fixed names under home, and FNExist_DelItem 1 to turn
  // dropMissingPrintFile on.
  PipelineSettings s = PipelineSettings::fromStore(home, false);
  // live comes from the second argument, not from the store.
  EXPECT_FALSE(s.live);
  EXPECT_EQ(s.watcherFilter, "*.PLT;*.HPGL;");
  EXPECT_EQ(s.watchFolder, tmp.at("in"));
  EXPECT_EQ(s.disposeFolder, home + "DisposeFile_Folder");
  EXPECT_EQ(s.continueFolder, home + "ContinueFile_Folder");
  EXPECT_EQ(s.backupFolder, home + "BackupFile_Folder");
  EXPECT_TRUE(s.dropMissingPrintFile);
  EXPECT_EQ(s.transferDelaySeconds, 7);
}

}  // namespace
}  // namespace plotdesk
