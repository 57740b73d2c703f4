/*
 * Watches folders for changes on Linux, either through inotify or by comparing periodic folder
 * snapshots, which are used for network file systems and when inotify runs out of watches or
 * descriptors. watch() registers a Root under mu_ and starts one worker thread on first use. The
 * thread blocks in poll() on an eventfd wake-up descriptor and the inotify descriptor, hands
 * inotify records to InotifyTranslator, which calls back through the WatchTree methods, and lists
 * due polled folders. Both paths queue notices in outbox_ through emit(), and each loop turn posts
 * the queue as one batch to the EventLoop, where dispatch() filters it and calls the handler.
 * unwatch() clears a Delivery's active flag so notices already in flight for that watch are
 * dropped.
 */
#include "watcher/directory_watcher.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/unique_fd.h"
#include "watcher/change_filter.h"
#include "watcher/folder_snapshot.h"
#include "watcher/inotify_translate.h"

namespace plotdesk {
namespace {

// Everything one watch's notices need after they left the watcher thread;
// shared by the notices, so a handler outlives the watch that fed it.
struct Delivery {
  std::shared_ptr<ChangeHandler> handler;
  // Built once in watch() from the include and exclude patterns and the watcher's filter flags at
  // that moment.
  ChangeFilter filter;
  // Cleared by unwatch() under mu_ and read on the event loop thread, hence atomic.
  std::atomic<bool> active{true};
};

void dispatch(Delivery& d, const ChangeNotice& notice) {
  // After unwatch only the start and stop notices still arrive.
  bool lifecycle = notice.kind == ChangeKind::WatchStarted || notice.kind == ChangeKind::WatchStopped;
  if (!lifecycle && !d.active.load()) return;
  if (passesFilter(notice, d.filter, *d.handler)) deliver(notice, *d.handler);
}

// Strips trailing slashes but keeps a lone "/": "/data//" becomes "/data" and "/" stays "/", so
// one folder always gives one key.
std::string normalFolder(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// True only for paths strictly below `folder`: "/a/b/c" is under "/a/b", while "/a/b" itself and
// "/a/bc" are not.
bool isUnder(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

using Outbox = std::vector<std::pair<std::shared_ptr<Delivery>, ChangeNotice>>;

}  // namespace

class DirectoryWatcher::Impl final : public WatchTree {
 public:
  Impl(EventLoop& loop, Clock& clock, int flags) : loop_(loop), clock_(clock), flags_(flags) {}
  // Stops every watch and joins the worker before the members the thread uses are destroyed.
  ~Impl() override { unwatchAll(); }

  WatchStatus watch(const std::string& folderIn, unsigned notifyFilter, std::shared_ptr<ChangeHandler> handler,
                    bool subFolders, std::string_view include, std::string_view exclude);
  bool unwatch(const std::string& folder);
  void unwatchAll();
  // Matches a root exactly, so a sub-folder of a watched folder answers false.
  bool isWatching(const std::string& folder) const {
    std::lock_guard g(mu_);
    return findRoot(normalFolder(folder)) != nullptr;
  }
  bool isPolling(const std::string& folder) const {
    std::lock_guard g(mu_);
    const Root* r = findRoot(normalFolder(folder));
    return r && r->polling;
  }
  // Only later watch() calls see the new flags, since each Root and its filter copy flags_ when
  // created; 0 selects filter_flag::Default, and the previous flags are returned.
  int setFilterFlags(int flags) {
    std::lock_guard g(mu_);
    int old = flags_;
    flags_ = flags == 0 ? filter_flag::Default : flags;
    return old;
  }
  // Like the flags, the mode is read only by later watch() calls.
  WatchMode setMode(WatchMode mode) {
    std::lock_guard g(mu_);
    WatchMode old = mode_;
    mode_ = mode;
    return old;
  }

  // WatchTree, called with mu_ held on the watcher thread.
  const WatchedFolderInfo* find(int wd) override {
    auto it = wds_.find(wd);
    return it == wds_.end() ? nullptr : &it->second;
  }
  // Unknown root ids are ignored, so a callback for a root removed meanwhile does nothing.
  void addTree(int rootId, const std::string& path) override {
    auto it = roots_.find(rootId);
    if (it != roots_.end()) addWatches(it->second, path, /*report=*/true);
  }
  // Removes the watches of `path` and every folder below it within this root, never the root's own
  // watch: dropping "/w/a" also drops "/w/a/x" but keeps "/w/ab".
  void dropTree(int rootId, const std::string& path) override {
    for (auto it = wds_.begin(); it != wds_.end();) {
      if (it->second.rootId == rootId && !it->second.isRoot &&
          (it->second.path == path || isUnder(it->second.path, path))) {
        ::inotify_rm_watch(inotifyFd_.get(), it->first);
        it = wds_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Rewrites stored paths after a folder rename: with from "/w/a" and to "/w/b", "/w/a/x" becomes
  // "/w/b/x"; the inotify descriptors follow the folders and stay valid.
  void renameTree(int rootId, const std::string& from, const std::string& to) override {
    for (auto& [wd, info] : wds_) {
      if (info.rootId != rootId) continue;
      if (info.path == from) info.path = to;
      else if (isUnder(info.path, from)) info.path = to + info.path.substr(from.size());
    }
  }
  void forget(int wd) override { wds_.erase(wd); }
  // Reports the error as a ReadError and then drops the root; the queued notice holds its own
  // reference to the Delivery and active is still true, so the handler still receives it.
  void rootGone(int rootId, int error) override {
    auto it = roots_.find(rootId);
    if (it == roots_.end()) return;
    emit(rootId, {ChangeKind::ReadError, it->second.folder, {}, error, 0});
    removeRoot(it);
  }
  // Re-lists every inotify root and reports everything found as added; polled roots are left to
  // their snapshot comparisons.
  void rescanAll() override {
    for (auto& [id, root] : roots_) {
      if (!root.polling) addWatches(root, root.folder, /*report=*/true);
    }
  }
  // Stamps the root's prefix length and queues the notice, which reaches the handler only when
  // run() swaps outbox_ out and posts it; notices for unknown roots are dropped.
  void emit(int rootId, ChangeNotice notice) override {
    auto it = roots_.find(rootId);
    if (it == roots_.end()) return;
    notice.prefixLength = it->second.prefixLength;
    outbox_.emplace_back(it->second.delivery, std::move(notice));
  }

 private:
  // One watched folder; polling chooses between inotify watches in wds_ and the snapshot and
  // nextPoll pair, which only polled roots use.
  struct Root {
    int id = 0;
    std::string folder;
    unsigned notifyFilter = 0;
    bool subFolders = false;
    bool polling = false;
    int flags = 0;
    size_t prefixLength = 0;
    std::shared_ptr<Delivery> delivery;
    FolderSnapshot snapshot;
    std::chrono::steady_clock::time_point nextPoll{};
  };

  // Linear scan by folder, because roots_ is keyed by id.
  const Root* findRoot(const std::string& folder) const {
    for (const auto& [id, r] : roots_) {
      if (r.folder == folder) return &r;
    }
    return nullptr;
  }

  // Watches `path` and, with sub-folders, everything below it. With
  // `report`, every entry found is reported as added: it may have appeared
  // before its folder's watch existed.
  void addWatches(Root& root, const std::string& path, bool report) {
    if (path != root.folder) {  // the folder's own watch is made by watch()
      int wd = ::inotify_add_watch(inotifyFd_.get(), path.c_str(), inotifyMaskFor(root.notifyFilter));
      if (wd >= 0) {
        wds_[wd] = WatchedFolderInfo{root.id, path, path == root.folder, root.subFolders, root.notifyFilter,
                                     (root.flags & filter_flag::AddOnClose) != 0};
      }
    }
    // A folder that cannot be opened ends the walk for this path quietly.
    DIR* d = ::opendir(path.c_str());
    if (!d) return;
    std::vector<std::pair<std::string, bool>> entries;
    while (dirent* e = ::readdir(d)) {
      if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
      std::string full = joinPath(path, e->d_name);
      entries.emplace_back(full, folderExists(full));
    }
    ::closedir(d);
    // Sorted by full path so entries are reported and descended in a fixed order, whatever order
    // readdir returns.
    std::sort(entries.begin(), entries.end());
    for (const auto& [full, isFolder] : entries) {
      // A folder counts as added only when DirName was asked for, a file only with FileName.
      if (report && (root.notifyFilter & (isFolder ? notify::DirName : notify::FileName))) {
        emit(root.id, {ChangeKind::Added, full, {}, 0, 0});
      }
      if (isFolder && root.subFolders) addWatches(root, full, report);
    }
  }

  // Removes every inotify watch of the root, its own included, before erasing it; `it` is invalid
  // afterwards.
  void removeRoot(std::map<int, Root>::iterator it) {
    for (auto w = wds_.begin(); w != wds_.end();) {
      if (w->second.rootId == it->first) {
        ::inotify_rm_watch(inotifyFd_.get(), w->first);
        w = wds_.erase(w);
      } else {
        ++w;
      }
    }
    roots_.erase(it);
  }

  // Adds 1 to the eventfd counter, which makes the worker's poll() return; the write is retried
  // only when a signal interrupts it.
  void wake() {
    if (!wakeFd_) return;
    uint64_t one = 1;
    while (::write(wakeFd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

  // Runs the whole batch on the event loop thread as one posted task; an empty batch posts
  // nothing.
  void post(Outbox batch) {
    if (batch.empty()) return;
    loop_.post([batch = std::move(batch)] {
      for (const auto& [delivery, notice] : batch) dispatch(*delivery, notice);
    });
  }

  void run(std::stop_token stop);
  void readEvents();
  void pollFolders();
  int pollTimeoutMs();

  EventLoop& loop_;
  Clock& clock_;
  // Guards the roots, the descriptor map, the flags and the mode; it is mutable so the const
  // queries can lock it.
  mutable std::mutex mu_;
  int flags_;
  WatchMode mode_ = WatchMode::Automatic;
  std::map<int, Root> roots_;
  // Maps each inotify watch descriptor to its folder and root.
  std::map<int, WatchedFolderInfo> wds_;
  // Root ids start at 1 and are never reused, so a stale id from a removed root finds nothing.
  int nextRootId_ = 1;
  UniqueFd inotifyFd_;
  UniqueFd wakeFd_;
  InotifyTranslator translator_;  // watcher thread only, under mu_
  Outbox outbox_;                 // under mu_
  std::jthread worker_;
};

WatchStatus DirectoryWatcher::Impl::watch(const std::string& folderIn, unsigned notifyFilter,
                                          std::shared_ptr<ChangeHandler> handler, bool subFolders,
                                          std::string_view include, std::string_view exclude) {
  // A request missing any of these is refused before anything is created.
  if (folderIn.empty() || notifyFilter == 0 || !handler) {
    return {watch_error::InvalidParameter, "a watch needs a folder, a notify filter and a handler"};
  }
  const std::string folder = normalFolder(folderIn);
  if (!folderExists(folder)) return {watch_error::BadPathName, "'" + folder + "' is not a folder"};
  // Watching a folder again replaces its earlier watch, whose handler gets its stopped notice and
  // loses notices still in flight; this runs before locking because unwatch() takes mu_ itself.
  unwatch(folder);

  std::unique_lock lock(mu_);
  if (!worker_.joinable()) {
    // The descriptors change only while no watcher thread reads them.
    if (!wakeFd_) wakeFd_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wakeFd_) return {errno, std::string("cannot create the wake-up descriptor: ") + std::strerror(errno)};
    // If inotify cannot be initialised the descriptor stays empty, and every new root falls back
    // to polling below.
    if (!inotifyFd_) inotifyFd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  }

  Root root;
  root.id = nextRootId_++;
  root.folder = folder;
  root.notifyFilter = notifyFilter;
  root.subFolders = subFolders;
  // The root keeps the flags in force now; later setFilterFlags() calls do not change it.
  root.flags = flags_;
  // Length of the folder plus its slash: "/data" gives 6, for "/data/", and "/" gives 1.
  root.prefixLength = folder == "/" ? 1 : folder.size() + 1;
  root.delivery = std::make_shared<Delivery>();
  root.delivery->handler = std::move(handler);
  root.delivery->filter = ChangeFilter{splitPatterns(include), splitPatterns(exclude), flags_};
  root.polling = mode_ == WatchMode::Poll || (mode_ == WatchMode::Automatic && isNetworkFileSystem(folder));

  std::vector<int> added;
  if (!root.polling) {
    int wd = !inotifyFd_ ? -1 : ::inotify_add_watch(inotifyFd_.get(), folder.c_str(), inotifyMaskFor(notifyFilter));
    if (wd < 0) {
      // Out of inotify watches or descriptors: polling still works.
      int err = !inotifyFd_ ? EMFILE : errno;
      // Any other failure is returned to the caller and no root is created.
      if (err != ENOSPC && err != EMFILE && err != ENFILE) {
        return {err, "cannot watch '" + folder + "': " + std::strerror(err)};
      }
      root.polling = true;
    } else {
      wds_[wd] = WatchedFolderInfo{root.id, folder, true, subFolders, notifyFilter,
                                   (root.flags & filter_flag::AddOnClose) != 0};
    }
  }
  // The first snapshot is the baseline: entries already present are not reported, and the first
  // comparison comes one poll period later.
  if (root.polling) {
    auto snap = takeSnapshot(folder, subFolders);
    if (!snap) return {watch_error::BadPathName, "cannot list '" + folder + "'"};
    root.snapshot = std::move(*snap);
    root.nextPoll = clock_.steadyNow() + kPollPeriod;
  }
  auto [it, inserted] = roots_.emplace(root.id, std::move(root));
  Root& r = it->second;
  // Sub-folders get their own watches without reporting the entries already there.
  if (!r.polling && subFolders) addWatches(r, folder, /*report=*/false);
  // The worker starts with the first watch; if it cannot start, the root just added is removed
  // again.
  if (!worker_.joinable()) {
    try {
      worker_ = std::jthread([this](std::stop_token st) { run(st); });
    } catch (const std::system_error&) {
      removeRoot(it);
      return {watch_error::NoMoreThreads, "cannot start the watcher thread"};
    }
  }
  // The started notice, with status 0, is posted straight from the calling thread rather than
  // through outbox_.
  if (!(r.flags & filter_flag::NoStartedNotice)) {
    Outbox started;
    started.emplace_back(r.delivery, ChangeNotice{ChangeKind::WatchStarted, folder, {}, 0, r.prefixLength});
    post(std::move(started));
  }
  // Wakes the worker so it recomputes its poll timeout with the new root.
  wake();
  return {};
}

// Returns false when the folder is not a watched root.
bool DirectoryWatcher::Impl::unwatch(const std::string& folderIn) {
  const std::string folder = normalFolder(folderIn);
  std::shared_ptr<Delivery> delivery;
  size_t prefix = 0;
  int flags = 0;
  {
    std::lock_guard g(mu_);
    auto it = roots_.begin();
    while (it != roots_.end() && it->second.folder != folder) ++it;
    if (it == roots_.end()) return false;
    delivery = it->second.delivery;
    prefix = it->second.prefixLength;
    flags = it->second.flags;
    // Cleared under mu_ before the root goes, so change notices already queued or posted for it
    // are dropped by dispatch().
    delivery->active = false;
    removeRoot(it);
  }
  // Posted after the lock is released.
  if (!(flags & filter_flag::NoStoppedNotice)) {
    Outbox stopped;
    stopped.emplace_back(delivery, ChangeNotice{ChangeKind::WatchStopped, folder, {}, 0, prefix});
    post(std::move(stopped));
  }
  return true;
}

void DirectoryWatcher::Impl::unwatchAll() {
  // The folders are collected first because unwatch() takes mu_ itself.
  std::vector<std::string> folders;
  {
    std::lock_guard g(mu_);
    for (const auto& [id, r] : roots_) folders.push_back(r.folder);
  }
  for (const auto& f : folders) unwatch(f);
  // request_stop alone does not end a blocking poll(), so wake() follows; join waits until the
  // last batch has been posted.
  if (worker_.joinable()) {
    worker_.request_stop();
    wake();
    worker_.join();
  }
  std::lock_guard g(mu_);
  // Descriptors are closed only once no thread polls them; a later watch() creates new ones
  // because worker_ is no longer joinable.
  inotifyFd_.reset();
  wakeFd_.reset();
}

int DirectoryWatcher::Impl::pollTimeoutMs() {
  std::lock_guard g(mu_);
  // -1 lets poll() block until the wake-up or inotify descriptor is ready.
  int timeout = -1;
  // A moved-from record waits briefly for its partner from the next read.
  if (translator_.hasPendingMove()) timeout = 20;
  auto now = clock_.steadyNow();
  for (const auto& [id, r] : roots_) {
    if (!r.polling) continue;
    // Rounded up, so the last fraction of a millisecond is waited, not spun.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(r.nextPoll - now).count();
    // Never block longer than one period, so a virtual clock is seen moving.
    int ms = static_cast<int>(std::clamp<long long>(left, 0, kPollPeriod.count()));
    // The smallest wait wins: with a pending move (20) and a root due in 5 ms, 5 is returned.
    if (timeout < 0 || ms < timeout) timeout = ms;
  }
  return timeout;
}

void DirectoryWatcher::Impl::readEvents() {
  // Aligned for inotify_event so parsed records sit at valid addresses.
  alignas(inotify_event) char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(inotifyFd_.get(), buf, sizeof buf);
    // Reads until the non-blocking descriptor is empty or fails, retrying only after a signal.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    auto records = parseInotifyBuffer(std::string_view(buf, static_cast<size_t>(n)));
    // The lock is taken once per buffer, so a query waits at most for one buffer's translation.
    std::lock_guard g(mu_);
    translator_.translate(records, *this);
  }
}

void DirectoryWatcher::Impl::pollFolders() {
  struct Due {
    int id;
    std::string folder;
    bool subFolders;
  };
  std::vector<Due> due;
  // Taken once: every due root's next poll is scheduled from this instant, not from the end of its
  // possibly slow listing.
  auto now = clock_.steadyNow();
  {
    std::lock_guard g(mu_);
    for (const auto& [id, r] : roots_) {
      if (r.polling && r.nextPoll <= now) due.push_back({id, r.folder, r.subFolders});
    }
  }
  for (const auto& d : due) {
    // Listing a network share can be slow; do it without holding the lock.
    auto snap = takeSnapshot(d.folder, d.subFolders);
    std::lock_guard g(mu_);
    auto it = roots_.find(d.id);
    if (it == roots_.end()) continue;  // unwatched meanwhile
    if (!snap) {
      // A folder that can no longer be listed is reported as a read error with ENOENT and its
      // watch ends.
      rootGone(d.id, ENOENT);
      continue;
    }
    // The stored and the new snapshot are compared with the root's notify filter, and the new one
    // then becomes the stored one.
    for (auto& notice : diffSnapshots(d.folder, it->second.snapshot, *snap, it->second.notifyFilter)) {
      emit(d.id, std::move(notice));
    }
    it->second.snapshot = std::move(*snap);
    it->second.nextPoll = now + kPollPeriod;
  }
}

void DirectoryWatcher::Impl::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    int timeout = pollTimeoutMs();
    // The wake-up descriptor comes first, so without inotify only it is polled.
    pollfd fds[2] = {{wakeFd_.get(), POLLIN, 0}, {inotifyFd_.get(), POLLIN, 0}};
    int n = ::poll(fds, inotifyFd_ ? 2 : 1, timeout);
    // Checked again after waking so unwatchAll()'s wake-up ends the loop without further work.
    if (stop.stop_requested()) break;
    // A poll() failure other than a signal ends the thread.
    if (n < 0 && errno != EINTR) break;
    if (n > 0 && (fds[0].revents & POLLIN)) {
      uint64_t v;
      // Drains the counter so the next poll() blocks again.
      while (::read(wakeFd_.get(), &v, sizeof v) > 0) {
      }
    }
    if (n > 0 && inotifyFd_ && (fds[1].revents & POLLIN)) readEvents();
    // On any timeout, including one set for a polled folder, the translator may finish a held
    // moved-from record.
    if (n == 0) {
      std::lock_guard g(mu_);
      translator_.flushPendingMove(*this);
    }
    // Runs every turn; roots not yet due are skipped inside.
    pollFolders();
    Outbox batch;
    {
      std::lock_guard g(mu_);
      // Swapped out under the lock and posted outside it, so post() runs without mu_ held.
      batch.swap(outbox_);
    }
    post(std::move(batch));
  }
}

// A filter-flags value of 0 means filter_flag::Default.
DirectoryWatcher::DirectoryWatcher(EventLoop& loop, Clock& clock, int filterFlags)
    : impl_(std::make_unique<Impl>(loop, clock, filterFlags == 0 ? filter_flag::Default : filterFlags)) {}
// Defined here, where Impl is complete; Impl's destructor stops every watch and joins the worker.
DirectoryWatcher::~DirectoryWatcher() = default;

WatchStatus DirectoryWatcher::watch(const std::string& folder, unsigned notifyFilter,
                                    std::shared_ptr<ChangeHandler> handler, bool subFolders,
                                    std::string_view include, std::string_view exclude) {
  return impl_->watch(folder, notifyFilter, std::move(handler), subFolders, include, exclude);
}
bool DirectoryWatcher::unwatch(const std::string& folder) { return impl_->unwatch(folder); }
void DirectoryWatcher::unwatchAll() { impl_->unwatchAll(); }
bool DirectoryWatcher::isWatching(const std::string& folder) const { return impl_->isWatching(folder); }
bool DirectoryWatcher::isPolling(const std::string& folder) const { return impl_->isPolling(folder); }
int DirectoryWatcher::setFilterFlags(int flags) { return impl_->setFilterFlags(flags); }
WatchMode DirectoryWatcher::setMode(WatchMode mode) { return impl_->setMode(mode); }

}  // namespace plotdesk
