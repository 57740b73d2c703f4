/*
 * Runs DirectoryWatcher against real temporary folders in both watch modes, notify and poll, and
 * checks what reaches a ChangeHandler. LogHandler turns each callback into a line of the form
 * "kind path", with the path relative to the watched folder. The tests wait for those lines by
 * running a HeadlessEventLoop in 20 ms steps through waitFor. The fixture builds the watcher on
 * the loop it owns, and start() sets the mode and filter flags before calling watch(), the order
 * each parameterised test follows. Separate tests cover rejected arguments, one watch replaced by
 * another, and removal of the watched folder.
 */
#include "watcher/directory_watcher.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <functional>

#include "platform/event_loop.h"
#include "platform/files.h"
#include "tests/watcher/temp_folder.h"

namespace plotdesk {
namespace {

using testing_support::TempFolder;
using testing_support::writeText;

// Logs every call as "kind relative-path", relative to the watched folder.
class LogHandler : public ChangeHandler {
 public:
  explicit LogHandler(std::string root) : root_(std::move(root)) {}
  void added(const std::string& p) override { log.push_back("added " + rel(p)); }
  void removed(const std::string& p) override { log.push_back("removed " + rel(p)); }
  void nameChanged(const std::string& o, const std::string& n) override {
    log.push_back("renamed " + rel(o) + " " + rel(n));
  }
  void readError(int code, const std::string& f) override {
    log.push_back("error " + std::to_string(code) + " " + rel(f));
  }
  void watchStarted(int status, const std::string&) override { log.push_back("started " + std::to_string(status)); }
  void watchStopped(const std::string&) override { log.push_back("stopped"); }
  bool has(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
  std::vector<std::string> log;

 private:
  // Strips the root only when p starts with it. For example, root "/tmp/x" and p
  // "/tmp/x/sub/b.plt" give "/sub/b.plt", while a path outside the root is returned whole. The
  // watched folder itself becomes "", which is why an error on it logs as "error 2 " with a
  // trailing space.
  std::string rel(const std::string& p) const { return p.compare(0, root_.size(), root_) == 0 ? p.substr(root_.size()) : p; }
  std::string root_;
};

class DirectoryWatcherTest : public ::testing::TestWithParam<WatchMode> {
 protected:
  // Runs the loop until `done` holds; false after `limit`.
  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    // done is checked before each step, so a condition that already holds returns at once. Each
    // step may take up to 20 ms, so the limit can be exceeded by one step. With a condition that
    // is never true, this works as a delay that keeps the loop running.
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      loop.runOnce(std::chrono::milliseconds(20));
    }
    return true;
  }
  // The handler's root is the fixture folder, so its lines are relative to it. The isPolling check
  // ties the mode that was set to the way the watch actually runs. The handler is returned so the
  // test keeps its shared owner.
  std::shared_ptr<LogHandler> start(bool subFolders, int flags = filter_flag::Default) {
    watcher.setMode(GetParam());
    watcher.setFilterFlags(flags);
    auto h = std::make_shared<LogHandler>(tmp.path());
    WatchStatus s = watcher.watch(tmp.path(), notify::FileName | notify::DirName, h, subFolders);
    EXPECT_TRUE(s.ok()) << s.message;
    EXPECT_EQ(watcher.isPolling(tmp.path()), GetParam() == WatchMode::Poll);
    return h;
  }

  // The loop is declared before the watcher that is built from it, so it is constructed first and
  // destroyed after the watcher.
  TempFolder tmp;
  HeadlessEventLoop loop;
  DirectoryWatcher watcher{loop};
};

TEST_P(DirectoryWatcherTest, ReportsCreateRenameAndDeleteInFolderAndSubFolders) {
  ASSERT_TRUE(createFolder(tmp.at("sub")).ok());
  auto h = start(true);
  // Waiting for "started 0" makes sure the watch is live before any file changes.
  ASSERT_TRUE(waitFor([&] { return h->has("started 0"); }));

  writeText(tmp.at("a.tmp"), "IN;");
  ASSERT_TRUE(waitFor([&] { return h->has("added /a.tmp"); }));
  // A rename inside the watched folder arrives as a single renamed line carrying both the old and
  // the new name.
  ASSERT_EQ(::rename(tmp.at("a.tmp").c_str(), tmp.at("a.plt").c_str()), 0);
  ASSERT_TRUE(waitFor([&] { return h->has("renamed /a.tmp /a.plt"); }));
  writeText(tmp.at("sub/b.plt"), "IN;");
  ASSERT_TRUE(waitFor([&] { return h->has("added /sub/b.plt"); }));
  ASSERT_TRUE(deleteFile(tmp.at("a.plt")).ok());
  ASSERT_TRUE(waitFor([&] { return h->has("removed /a.plt"); }));
}

TEST_P(DirectoryWatcherTest, FolderArrivingWithFilesInsideIsScanned) {
  TempFolder outside;
  ASSERT_TRUE(createFolder(outside.at("job/inner")).ok());
  writeText(outside.at("job/p1.plt"), "IN;");
  writeText(outside.at("job/inner/p2.plt"), "IN;");
  auto h = start(true);
  // A rename across /tmp sub-folders keeps the files: the whole folder appears at once.
  ASSERT_EQ(::rename(outside.at("job").c_str(), tmp.at("job").c_str()), 0);
  // The files that were already inside the arriving folder, including those in its sub-folder, are
  // each reported as added.
  ASSERT_TRUE(waitFor([&] { return h->has("added /job/p1.plt") && h->has("added /job/inner/p2.plt"); }));
  // Files created later in the new folder are seen too.
  writeText(tmp.at("job/inner/p3.plt"), "IN;");
  ASSERT_TRUE(waitFor([&] { return h->has("added /job/inner/p3.plt"); }));
}

TEST_P(DirectoryWatcherTest, WithoutSubFoldersOnlyTheFolderItselfIsReported) {
  ASSERT_TRUE(createFolder(tmp.at("sub")).ok());
  auto h = start(false);
  // The hidden file is written first, so once the later file has been reported, its absence from
  // the log is meaningful.
  writeText(tmp.at("sub/hidden.plt"), "IN;");
  writeText(tmp.at("seen.plt"), "IN;");
  ASSERT_TRUE(waitFor([&] { return h->has("added /seen.plt"); }));
  EXPECT_FALSE(h->has("added /sub/hidden.plt"));
}

TEST_P(DirectoryWatcherTest, UnwatchStopsDeliveryAndSendsStoppedNotice) {
  auto h = start(false);
  writeText(tmp.at("a.plt"), "IN;");
  ASSERT_TRUE(waitFor([&] { return h->has("added /a.plt"); }));
  // isWatching accepts the path with a trailing slash. unwatch succeeds once and then returns
  // false for a path that is no longer watched.
  EXPECT_TRUE(watcher.isWatching(tmp.path() + "/"));
  EXPECT_TRUE(watcher.unwatch(tmp.path()));
  EXPECT_FALSE(watcher.isWatching(tmp.path()));
  EXPECT_FALSE(watcher.unwatch(tmp.path()));
  writeText(tmp.at("late.plt"), "IN;");
  ASSERT_TRUE(waitFor([&] { return h->has("stopped"); }));
  // Give a late report every chance to arrive.
  waitFor([] { return false; }, std::chrono::milliseconds(1300));
  EXPECT_FALSE(h->has("added /late.plt"));
}

TEST_P(DirectoryWatcherTest, MainWindowFlagsSuppressStartAndStopNotices) {
  // With these flags the log holds exactly one line, so neither the started nor the stopped notice
  // reaches the handler.
  auto h = start(false, 0xE8);
  writeText(tmp.at("a.plt"), "IN;");
  ASSERT_TRUE(waitFor([&] { return h->has("added /a.plt"); }));
  watcher.unwatchAll();
  // A short delay gives any stop notice from unwatchAll time to arrive before the log is checked.
  waitFor([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(h->log, std::vector<std::string>{"added /a.plt"});
}

TEST_P(DirectoryWatcherTest, WatchedFolderRemovedGivesOneReadError) {
  TempFolder parent;
  std::string watched = parent.at("w");
  ASSERT_TRUE(createFolder(watched).ok());
  watcher.setMode(GetParam());
  // The handler's root is the watched folder itself, so an error on that folder logs with an empty
  // path.
  auto h = std::make_shared<LogHandler>(watched);
  ASSERT_TRUE(watcher.watch(watched, notify::All, h, false).ok());
  ASSERT_TRUE(deleteTree(watched).ok());
  ASSERT_TRUE(waitFor([&] { return h->has("error 2 "); }));
  EXPECT_FALSE(watcher.isWatching(watched));
  // Recreating the folder at the same path does not bring the watch back: there is no second error
  // and no added line.
  ASSERT_TRUE(createFolder(watched).ok());
  writeText(watched + "/again.plt", "IN;");
  waitFor([] { return false; }, std::chrono::milliseconds(1300));
  EXPECT_EQ(std::count_if(h->log.begin(), h->log.end(), [](auto& l) { return l.rfind("error", 0) == 0; }), 1);
  EXPECT_FALSE(h->has("added /again.plt"));
}

// With AddOnClose an inotify watch reports a new file only when its writer
// closes it; a poll cannot see the close and reports it when it appears.
TEST_P(DirectoryWatcherTest, AddOnCloseWaitsForTheWriter) {
  auto h = start(false, filter_flag::Default | filter_flag::AddOnClose);
  // The file stays open, and fflush puts its first bytes on disk without closing it.
  FILE* f = std::fopen(tmp.at("slow.plt").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("IN;PU0,0;", f);
  std::fflush(f);
  writeText(tmp.at("marker.txt"), "x");  // a later, complete file shows the watch has moved on
  ASSERT_TRUE(waitFor([&] { return h->has("added /marker.txt"); }));
  // At this point the notify mode has not reported the open file yet, while the poll mode already
  // has.
  EXPECT_EQ(h->has("added /slow.plt"), GetParam() == WatchMode::Poll);
  std::fputs("PD9,9;", f);
  std::fclose(f);
  ASSERT_TRUE(waitFor([&] { return h->has("added /slow.plt"); }));
  // Once the writer closes the file, each mode has reported it exactly once.
  EXPECT_EQ(std::count(h->log.begin(), h->log.end(), "added /slow.plt"), 1);
}

// The third argument names each instance Notify or Poll.
INSTANTIATE_TEST_SUITE_P(Modes, DirectoryWatcherTest, ::testing::Values(WatchMode::Notify, WatchMode::Poll),
                         [](const auto& info) { return info.param == WatchMode::Notify ? "Notify" : "Poll"; });

// An empty path, a zero notify mask or a null handler gives InvalidParameter; a path that is a
// regular file or does not exist gives BadPathName.
TEST(DirectoryWatcher, RefusesBadArgumentsWithTheirCodes) {
  TempFolder tmp;
  writeText(tmp.at("file.plt"), "IN;");
  HeadlessEventLoop loop;
  DirectoryWatcher watcher(loop);
  auto h = std::make_shared<ChangeHandler>();
  EXPECT_EQ(watcher.watch("", notify::All, h, false).code, watch_error::InvalidParameter);
  EXPECT_EQ(watcher.watch(tmp.path(), 0, h, false).code, watch_error::InvalidParameter);
  EXPECT_EQ(watcher.watch(tmp.path(), notify::All, nullptr, false).code, watch_error::InvalidParameter);
  EXPECT_EQ(watcher.watch(tmp.at("file.plt"), notify::All, h, false).code, watch_error::BadPathName);
  EXPECT_EQ(watcher.watch(tmp.at("missing"), notify::All, h, false).code, watch_error::BadPathName);
}

// A second watch on the same path replaces the first: the first handler receives stopped and never
// sees the new file, and only the second handler reports it.
TEST(DirectoryWatcher, WatchingAgainReplacesTheOldWatch) {
  TempFolder tmp;
  HeadlessEventLoop loop;
  DirectoryWatcher watcher(loop);
  auto first = std::make_shared<LogHandler>(tmp.path());
  auto second = std::make_shared<LogHandler>(tmp.path());
  ASSERT_TRUE(watcher.watch(tmp.path(), notify::All, first, false).ok());
  ASSERT_TRUE(watcher.watch(tmp.path(), notify::All, second, false).ok());
  writeText(tmp.at("a.plt"), "IN;");
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!second->has("added /a.plt") && std::chrono::steady_clock::now() < end) {
    loop.runOnce(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(second->has("added /a.plt"));
  EXPECT_FALSE(first->has("added /a.plt"));
  EXPECT_TRUE(first->has("stopped"));
}

}  // namespace
}  // namespace plotdesk
