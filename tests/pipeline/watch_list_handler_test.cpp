/*
 * Checks that WatchListHandler keeps a JobQueue in step with the files the watcher reports, and
 * that it writes its status texts through the status-bar callback. Each table case seeds a fresh
 * queue and builds a handler over the watch folder with the patterns "*.PLT;*.HPG;". It then runs
 * one added, removed or nameChanged call and compares the resulting entry names, in order, with
 * the expected list. A second test drives watchStarted and watchStopped and reads status part 3.
 */
#include "pipeline/watch_list_handler.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/pipeline/fake_view.h"
#include "tests/watcher/temp_folder.h"

namespace plotdesk {
namespace {

using testing_support::FakeView;
using testing_support::TempFolder;

// Collects each job's entry in queue order, so the comparisons below also check where rows sit.
std::vector<std::string> names(const JobQueue& list) {
  std::vector<std::string> out;
  for (const Job& j : list.jobs()) out.push_back(j.entry);
  return out;
}

// The returned callable holds the view by reference, so it must not outlive the view it writes to.
WatchListHandler::StatusBar barOf(FakeView& view) {
  return [&view](int part, const std::string& text) { view.setStatusBar(part, text); };
}

TEST(WatchListHandler, KeepsTheWatcherListInStep) {
  TempFolder tmp;
  // Real folders on disk, so "dir.plt" is a folder that happens to match a plot pattern, and "sub"
  // and "moved" exist when the removal and rename cases name them.
  ASSERT_TRUE(createFolder(tmp.at("sub")).ok());
  ASSERT_TRUE(createFolder(tmp.at("dir.plt")).ok());
  ASSERT_TRUE(createFolder(tmp.at("moved")).ok());
  // w has no trailing slash while the handler is given w + "/", so "x/a.plt" appended to w shares
  // the text prefix but lies outside the watch folder.
  const std::string w = tmp.path();
  using Step = std::function<void(WatchListHandler&)>;
  struct Case {
    const char* name;
    std::vector<std::string> before;
    Step step;
    std::vector<std::string> after;
  } cases[] = {
      {"plot file added", {}, [&](auto& h) { h.added(w + "/a.plt"); }, {"/a.plt"}},
      {"upper-case extension accepted", {}, [&](auto& h) { h.added(w + "/b.Plt"); }, {"/b.Plt"}},
      {"other extension ignored", {}, [&](auto& h) { h.added(w + "/a.plt.tmp"); }, {}},
      {"marker never taken", {}, [&](auto& h) { h.added(w + "/QKTCC.TXT"); }, {}},
      {"folder never taken", {}, [&](auto& h) { h.added(w + "/dir.plt"); }, {}},
      {"outside the watch folder", {}, [&](auto& h) { h.added(w + "x/a.plt"); }, {}},
      {"listed name not added twice", {"/a.plt"}, [&](auto& h) { h.added(w + "/a.plt"); }, {"/a.plt"}},
      {"sub-folder file", {}, [&](auto& h) { h.added(w + "/sub/c.plt"); }, {"/sub/c.plt"}},
      {"removal matches the exact name", {"/a.plt", "/a.plt2", "/ab.plt"},
       [&](auto& h) { h.removed(w + "/a.plt"); }, {"/a.plt2", "/ab.plt"}},
      {"removed folder takes its rows", {"/sub/c.plt", "/sub2/d.plt", "/e.plt"},
       [&](auto& h) { h.removed(w + "/sub"); }, {"/sub2/d.plt", "/e.plt"}},
      {"renamed into a plot name", {"/q.plt"}, [&](auto& h) { h.nameChanged(w + "/x.tmp", w + "/x.plt"); },
       {"/q.plt", "/x.plt"}},
      {"renamed away from a plot name", {"/q.plt", "/x.plt", "/z.plt"},
       [&](auto& h) { h.nameChanged(w + "/x.plt", w + "/x.tmp"); }, {"/q.plt", "/z.plt"}},
      {"renamed keeps its place", {"/q.plt", "/x.plt", "/z.plt"},
       [&](auto& h) { h.nameChanged(w + "/x.plt", w + "/y.hpg"); }, {"/q.plt", "/y.hpg", "/z.plt"}},
      {"renamed folder carries its rows", {"/old/c.plt", "/e.plt"},
       [&](auto& h) { h.nameChanged(w + "/old", w + "/moved"); }, {"/moved/c.plt", "/e.plt"}},
  };
  for (auto& c : cases) {
    JobQueue list;
    // Seeded rows use source w + n, the same rule the loop later checks on every row.
    for (const auto& n : c.before) list.append(waitingJob(n, w + n));
    FakeView view;
    // The patterns are upper case while the cases use ".plt" and ".Plt", so extension matching
    // must ignore case.
    WatchListHandler handler(list, barOf(view), w + "/", "*.PLT;*.HPG;");
    c.step(handler);
    EXPECT_EQ(names(list), c.after) << c.name;
    // The status text and sources are only required when the step changed the list; cases that
    // leave it as it was make no claim about the bar.
    if (names(list) != c.before) {
      EXPECT_EQ(view.bar[0], "Watcher Files: " + std::to_string(list.size())) << c.name;
      for (const Job& j : list.jobs()) EXPECT_EQ(j.source, w + j.entry) << c.name;
    }
  }
}

// A zero code from watchStarted reports a started watch and a nonzero one reports failure; both
// texts land in status part 3.
TEST(WatchListHandler, ReportsWatchStartAndStop) {
  JobQueue list;
  FakeView view;
  WatchListHandler handler(list, barOf(view), "/w", "*.PLT");
  handler.watchStarted(0, "/w");
  EXPECT_EQ(view.bar[3], "Directory Watch Started.");
  handler.watchStarted(5, "/w");
  EXPECT_EQ(view.bar[3], "Directory Watch failed.");
  handler.watchStopped("/w");
  EXPECT_EQ(view.bar[3], "Directory Watch Stopped.");
}

}  // namespace
}  // namespace plotdesk
