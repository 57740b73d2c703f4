/*
 * Tests InotifyTranslator without a kernel. Batches of InotifyRecord are built by hand with rec()
 * and passed to translate() together with FakeTree, which stands in for the WatchTree that the
 * translator queries about descriptors and notifies of tree changes. FakeTree writes every call,
 * notices and tree changes alike, into one log, so each expectation checks both the notices and
 * their order relative to the tree updates. A MOVED_FROM whose MOVED_TO has not yet arrived stays
 * pending inside the translator between calls, which is why the table flushes it after each batch.
 * The last test checks that parseInotifyBuffer cuts a raw read buffer into records.
 */
#include "watcher/inotify_translate.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <cstring>
#include <map>

namespace plotdesk {
namespace {

// Records every call in a readable log; wd 1 is the root "/w", wd 2 its
// sub-folder "/w/sub".
class FakeTree : public WatchTree {
 public:
  // Both entries carry root id 7, which emit leaves out of its line; the third field is true only
  // for wd 1.
  explicit FakeTree(bool subFolders = true, unsigned filter = notify::All, bool addOnClose = false) {
    infos[1] = {7, "/w", true, subFolders, filter, addOnClose};
    infos[2] = {7, "/w/sub", false, subFolders, filter, addOnClose};
  }
  const WatchedFolderInfo* find(int wd) override {
    auto it = infos.find(wd);
    return it == infos.end() ? nullptr : &it->second;
  }
  void addTree(int, const std::string& path) override { log.push_back("addTree " + path); }
  void dropTree(int, const std::string& path) override { log.push_back("dropTree " + path); }
  // Rewrites every entry whose path is from itself or lies under from + "/", so later records on
  // wd 2 resolve under the new name. For example, moving "/w/sub" to "/w/new" turns wd 2's path
  // into "/w/new". The "/" check leaves a sibling such as "/w/subway" untouched.
  void renameTree(int, const std::string& from, const std::string& to) override {
    log.push_back("renameTree " + from + " " + to);
    for (auto& [wd, info] : infos) {
      if (info.path.rfind(from + "/", 0) == 0 || info.path == from) info.path = to + info.path.substr(from.size());
    }
  }
  void forget(int wd) override { log.push_back("forget " + std::to_string(wd)); }
  void rootGone(int, int error) override { log.push_back("rootGone " + std::to_string(error)); }
  void rescanAll() override { log.push_back("rescan"); }
  // names is indexed by the numeric value of n.kind, so its order must follow that enum. Any root
  // other than 7 is added to the line, for example " (root 8)".
  void emit(int rootId, ChangeNotice n) override {
    static const char* names[] = {"", "added", "removed", "modified", "renamed", "error", "started", "stopped"};
    std::string line = std::string(names[static_cast<int>(n.kind)]) + " " + n.path;
    if (!n.newPath.empty()) line += " " + n.newPath;
    if (rootId != 7) line += " (root " + std::to_string(rootId) + ")";
    log.push_back(line);
  }
  std::map<int, WatchedFolderInfo> infos;
  std::vector<std::string> log;
};

// By default a record has no name and cookie 0, which is how the overflow, self-delete and ignored
// records are written.
InotifyRecord rec(int wd, uint32_t mask, const char* name = "", uint32_t cookie = 0) {
  return {wd, mask, cookie, name};
}

using Log = std::vector<std::string>;

TEST(InotifyTranslator, SingleBatchTable) {
  struct Case {
    const char* name;
    std::vector<InotifyRecord> batch;
    Log expected;
    // The last three fields default to a recursive watch, every notify kind and no add-on-close,
    // so a row names them only when it changes them.
    bool subFolders = true;
    unsigned filter = notify::All;
    bool addOnClose = false;
  } cases[] = {
      {"create, write, delete",
       {rec(1, IN_CREATE, "a.plt"), rec(1, IN_MODIFY, "a.plt"), rec(1, IN_MODIFY, "a.plt"),
        rec(1, IN_DELETE, "a.plt")},
       {"added /w/a.plt", "modified /w/a.plt", "removed /w/a.plt"}},
      {"rename paired by cookie", {rec(1, IN_MOVED_FROM, "x.tmp", 5), rec(1, IN_MOVED_TO, "x.plt", 5)},
       {"renamed /w/x.tmp /w/x.plt"}},
      {"moved in from outside", {rec(2, IN_MOVED_TO, "b.plt", 9)}, {"added /w/sub/b.plt"}},
      {"move from with another cookie after it",
       {rec(1, IN_MOVED_FROM, "x.plt", 5), rec(1, IN_MOVED_TO, "y.plt", 6)},
       {"removed /w/x.plt", "added /w/y.plt"}},
      {"rename into a sub-folder", {rec(1, IN_MOVED_FROM, "a.plt", 3), rec(2, IN_MOVED_TO, "a.plt", 3)},
       {"renamed /w/a.plt /w/sub/a.plt"}},
      {"new folder is watched and scanned", {rec(1, IN_CREATE | IN_ISDIR, "d")}, {"added /w/d", "addTree /w/d"}},
      {"new folder without sub-folders", {rec(1, IN_CREATE | IN_ISDIR, "d")}, {"added /w/d"}, false},
      {"folder moved in", {rec(1, IN_MOVED_TO | IN_ISDIR, "d", 4)}, {"added /w/d", "addTree /w/d"}},
      {"folder renamed, later records use the new name",
       {rec(1, IN_MOVED_FROM | IN_ISDIR, "sub", 8), rec(1, IN_MOVED_TO | IN_ISDIR, "new", 8),
        rec(2, IN_CREATE, "c.plt")},
       {"renamed /w/sub /w/new", "renameTree /w/sub /w/new", "added /w/new/c.plt"}},
      {"overflow rescans", {rec(-1, IN_Q_OVERFLOW)}, {"rescan"}},
      {"unknown descriptor ignored", {rec(42, IN_CREATE, "a.plt")}, {}},
      {"root deleted", {rec(1, IN_DELETE_SELF), rec(1, IN_IGNORED)}, {"rootGone 2", "rootGone 2"}},
      {"sub-folder watch dropped", {rec(2, IN_DELETE_SELF), rec(2, IN_IGNORED)}, {"forget 2"}},
      {"files only", {rec(1, IN_CREATE | IN_ISDIR, "d"), rec(1, IN_CREATE, "a.plt")},
       {"addTree /w/d", "added /w/a.plt"}, true, notify::FileName},
      {"complete files: added when the writer closes",
       {rec(1, IN_CREATE, "a.plt"), rec(1, IN_MODIFY, "a.plt"), rec(1, IN_CLOSE_WRITE, "a.plt"),
        rec(1, IN_CLOSE_WRITE, "a.plt")},
       {"modified /w/a.plt", "added /w/a.plt"}, true, notify::All, true},
      {"complete files: moved in is added at once, folders too",
       {rec(2, IN_MOVED_TO, "b.plt", 9), rec(1, IN_CREATE | IN_ISDIR, "d")},
       {"added /w/sub/b.plt", "added /w/d", "addTree /w/d"}, true, notify::All, true},
      {"complete files: deleted while open was never there",
       {rec(1, IN_CREATE, "a.plt"), rec(1, IN_DELETE, "a.plt"), rec(1, IN_CLOSE_WRITE, "a.plt")},
       {}, true, notify::All, true},
      {"complete files: renamed while open follows its new name",
       {rec(1, IN_CREATE, "a.tmp"), rec(1, IN_MOVED_FROM, "a.tmp", 4), rec(1, IN_MOVED_TO, "a.plt", 4),
        rec(1, IN_CLOSE_WRITE, "a.tmp")},
       {"renamed /w/a.tmp /w/a.plt"}, true, notify::All, true},
      {"without the flag a close changes nothing",
       {rec(1, IN_CREATE, "a.plt"), rec(1, IN_CLOSE_WRITE, "a.plt")}, {"added /w/a.plt"}},
  };
  // Each row gets a fresh tree and translator, so a pending move cannot leak from one row into the
  // next. The flush turns any MOVED_FROM left unpaired into its final notice before the
  // comparison. The rows show, for example, that two modifies give one modified line, that on the
  // root both DELETE_SELF and IGNORED give rootGone, and that with add-on-close CREATE is silent
  // until the first close.
  for (auto& c : cases) {
    FakeTree tree(c.subFolders, c.filter, c.addOnClose);
    InotifyTranslator t;
    t.translate(c.batch, tree);
    t.flushPendingMove(tree);
    EXPECT_EQ(tree.log, c.expected) << c.name;
  }
}

// The move-from is held across calls. The move-to in the next batch, with the same cookie 11,
// completes it as a single rename rather than a remove and an add.
TEST(InotifyTranslator, MoveSplitAcrossReadsIsOneRename) {
  FakeTree tree;
  InotifyTranslator t;
  t.translate({rec(1, IN_CREATE, "a.plt"), rec(1, IN_MOVED_FROM, "a.plt", 11)}, tree);
  EXPECT_TRUE(t.hasPendingMove());
  EXPECT_EQ(tree.log, Log{"added /w/a.plt"});
  t.translate({rec(1, IN_MOVED_TO, "b.plt", 11)}, tree);
  EXPECT_FALSE(t.hasPendingMove());
  EXPECT_EQ(tree.log, (Log{"added /w/a.plt", "renamed /w/a.plt /w/b.plt"}));
}

// A folder move-out that never pairs becomes a removed notice followed by dropTree for that
// folder.
TEST(InotifyTranslator, UnpairedFolderMoveLeavesTheTree) {
  FakeTree tree;
  InotifyTranslator t;
  t.translate({rec(1, IN_MOVED_FROM | IN_ISDIR, "sub", 12)}, tree);
  t.flushPendingMove(tree);
  EXPECT_EQ(tree.log, (Log{"removed /w/sub", "dropTree /w/sub"}));
}

// Cookie 2 pairs a move from root 7 to root 8, yet the result is a removed in one root and an
// added in the other, not a rename.
TEST(InotifyTranslator, MoveBetweenWatchedFoldersIsRemoveAndAdd) {
  FakeTree tree;
  tree.infos[3] = {8, "/v", true, false, notify::All};
  InotifyTranslator t;
  t.translate({rec(1, IN_MOVED_FROM, "a.plt", 2), rec(3, IN_MOVED_TO, "a.plt", 2)}, tree);
  EXPECT_EQ(tree.log, (Log{"removed /w/a.plt", "added /v/a.plt (root 8)"}));
}

TEST(ParseInotifyBuffer, SplitsRecordsAndDropsNamePadding) {
  std::string bytes;
  // Each record is an inotify_event header followed by its name, padded with NULs to len bytes, as
  // in a read from an inotify descriptor.
  auto append = [&](int wd, uint32_t mask, uint32_t cookie, const std::string& name, uint32_t len) {
    inotify_event ev{};
    ev.wd = wd;
    ev.mask = mask;
    ev.cookie = cookie;
    ev.len = len;
    bytes.append(reinterpret_cast<const char*>(&ev), sizeof ev);
    std::string padded = name;
    padded.resize(len, '\0');
    bytes += padded;
  };
  append(1, IN_CREATE, 0, "a.plt", 16);
  append(-1, IN_Q_OVERFLOW, 0, "", 0);
  append(2, IN_MOVED_TO, 77, "b.plt", 8);
  // "a.plt" padded to 16 bytes comes back without its NULs, and the overflow record with a len of
  // 0 still counts as a record.
  auto records = parseInotifyBuffer(bytes);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].name, "a.plt");
  EXPECT_EQ(records[1].mask, static_cast<uint32_t>(IN_Q_OVERFLOW));
  EXPECT_EQ(records[2].cookie, 77u);
  EXPECT_EQ(records[2].name, "b.plt");
  // A torn record at the end is left out.
  EXPECT_EQ(parseInotifyBuffer(bytes.substr(0, bytes.size() - 3)).size(), 2u);
}

}  // namespace
}  // namespace plotdesk
