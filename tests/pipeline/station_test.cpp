/*
 * Drives the Station end to end with fakes on every side. FakeEngines writes page files as a
 * dispose would, FakeLinks plays scripted send outcomes, SteppedClock controls every wait and
 * FakeView records what the window would show. Harness builds one temporary program folder with
 * its settings, creates the station, and then alternates tick() with one event-loop pass until the
 * station is idle or a condition holds. Tests then check list rows, the files left in each folder,
 * the marker file and the status text across pauses, shutdowns, restarts after interrupted work,
 * failing folders, the send journal and each transfer type.
 */
#include "pipeline/station.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <time.h>

#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <fstream>
#include <mutex>

#include "platform/files.h"
#include "tests/pipeline/fake_view.h"
#include "tests/watcher/temp_folder.h"

namespace plotdesk {
namespace {

using namespace std::chrono_literals;
using testing_support::FakeView;
using testing_support::TempFolder;
using testing_support::writeText;

// Writes one page file per page into the dispose folder, like the engine.
// Pages per source name: missing means 1; a negative count writes that many
// pages and then fails.
class FakeEngines final : public DisposeFactory {
 public:
  std::map<std::string, int> pages;
  bool conversionFails = false;
  std::function<void(const std::string&)> onDispose;  // called as each dispose starts

  // The int argument is ignored; every call gets a new Engine that shares this object's page
  // table, counters and hooks.
  std::unique_ptr<DisposeService> create(int) override { return std::make_unique<Engine>(*this); }
  bool convertFileCode(const std::string&) override { return !conversionFails; }

  std::vector<std::string> disposed() {
    std::lock_guard g(mu);
    return order;
  }
  int maxConcurrent() const { return maxRunning; }

 private:
  struct Engine final : DisposeService {
    explicit Engine(FakeEngines& f) : f(f) {}
    // Counts itself as running and raises maxRunning to the highest count seen. It then writes
    // each page as <stem>_<timestamp>_<NNN><ext> in the dispose folder and reports it with a width
    // equal to the page number. Example: page 2 of a.plt at stamp 20110405_134501 becomes
    // a_20110405_134501_002.plt, reported as "2.00 * 2.50".
    bool dispose(const DisposeJob& job, DisposeOwner& owner) override {
      int now = ++f.running;
      int seen = f.maxRunning;
      // compare_exchange_weak reloads seen when it fails, so the loop ends once the exchange
      // succeeds or another thread has already stored a count at least as large.
      while (now > seen && !f.maxRunning.compare_exchange_weak(seen, now)) {
      }
      std::string name(fileNamePart(job.source));
      {
        std::lock_guard g(f.mu);
        f.order.push_back(name);
      }
      if (f.onDispose) f.onDispose(name);
      int n = f.pages.count(name) ? f.pages.at(name) : 1;
      size_t dot = name.rfind('.');
      for (int p = 1; p <= std::abs(n); ++p) {
        char out[512];
        std::snprintf(out, sizeof out, "%s/%s_%s_%03d%s", job.disposeFolder.c_str(), name.substr(0, dot).c_str(),
                      job.timestampName.c_str(), p, name.substr(dot).c_str());
        writeText(out, "PU0,0;PD100,100;");
        owner.addOutput(std::string(out) + ";" + std::to_string(p) + ".00 * 2.50");
      }
      // This sends 101 progress reports per dispose; the station has to coalesce them before they
      // reach the window.
      for (int i = 0; i <= 100; ++i) owner.setProgress(i);
      --f.running;
      // A negative page count has still written all its pages; only the returned result says
      // failure.
      return n > 0;
    }
    FakeEngines& f;
  };
  std::mutex mu;
  std::vector<std::string> order;
  std::atomic<int> running{0};
  std::atomic<int> maxRunning{0};
};

// Outcomes in call order (then success). A "block" outcome waits until the
// send's stop is requested, as a link does while sending. `openFailed` is a
// port or machine that could not be opened.
struct LinkScript {
  bool ok = true;
  std::string message;
  bool block = false;
  bool openFailed = false;
  bool cutEndOk = true;
};

class FakeLinks final : public LinkFactory {
 public:
  std::vector<LinkScript> script;
  std::function<void()> beforeSend;  // runs on the print worker before each send
  // Runs on the print worker at "create", "connect" and "block" (within the first block).
  std::function<void(const std::string&)> at;

  std::unique_ptr<LinkService> create(const LinkJob& job, LinkOwner& owner) override {
    // Transfer types outside 1..7 get no link, and the station records that as a failure with an
    // empty cause.
    if (job.transferType < 1 || job.transferType > 7) return nullptr;
    LinkScript s;
    {
      std::lock_guard g(mu);
      // Each create takes the next script entry in call order; once the script runs out, every
      // further link succeeds.
      s = calls < script.size() ? script[calls] : LinkScript{};
      ++calls;
    }
    if (at) at("create");
    return std::make_unique<Link>(*this, job, owner, s);
  }
  std::vector<std::string> sent() {
    std::lock_guard g(mu);
    return sentNames;
  }
  std::atomic<bool> sending{false};
  std::atomic<int> cutEndWaits{0};
  std::function<void()> onCutEndWait;  // on the print worker, as the wait for the cut's end begins
  std::function<void()> afterAccepted;  // on the print worker, after the machine confirmed a job

 private:
  struct Link final : LinkService {
    Link(FakeLinks& f, LinkJob job, LinkOwner& owner, LinkScript s) : f(f), job(job), owner(owner), s(s) {}
    // Runs the before-send and connect hooks, then checks for a stop. It runs the block hook and
    // checks again, so a pause set from either hook is seen before anything is counted as sent.
    SendResult transfer() override {
      if (f.beforeSend) f.beforeSend();
      if (f.at) f.at("connect");
      // As a real link: the stop is looked at before connecting and between blocks.
      if (owner.stopToken().stop_requested()) return {SendOutcome::Cancelled, "File transfer cancelled by user."};
      if (f.at) f.at("block");
      if (owner.stopToken().stop_requested()) return {SendOutcome::Cancelled, "File transfer cancelled by user."};
      f.sending = true;
      for (int i = 0; i <= 100; ++i) owner.setProgress(i);
      // A blocking entry spins on the stop token and never adds the page to sentNames.
      if (s.block) {
        while (!owner.stopToken().stop_requested()) std::this_thread::sleep_for(1ms);
        f.sending = false;
        return {SendOutcome::Cancelled, "File transfer cancelled by user."};
      }
      f.sending = false;
      {
        // Failed sends are recorded here too; only cancelled and blocking sends are left out.
        std::lock_guard g(f.mu);
        f.sentNames.push_back(std::string(fileNamePart(job.path)));
      }
      if (s.ok) {
        owner.jobAccepted();  // as a link does when the machine confirms, before its closing waits
        if (f.afterAccepted) f.afterAccepted();
        return {SendOutcome::Ok, s.message};
      }
      // openFailed matters only when ok is false; the message becomes the row's cause in either
      // case.
      return {s.openFailed ? SendOutcome::OpenFailed : SendOutcome::Failed, s.message};
    }
    // Counts each wait and posts the status line that the tests count. When cutEndOk is false, a
    // job the machine already accepted becomes a failed row with the cause Machine error.
    SendResult waitForCutEnd(const std::function<void(const std::string&)>& status) override {
      ++f.cutEndWaits;
      if (f.onCutEndWait) f.onCutEndWait();
      status("Check Machine Cut ... ...");
      if (!s.cutEndOk) return {SendOutcome::Failed, "Machine error"};
      return {SendOutcome::Ok, {}};
    }
    FakeLinks& f;
    LinkJob job;
    LinkOwner& owner;
    LinkScript s;
  };
  std::mutex mu;
  size_t calls = 0;
  std::vector<std::string> sentNames;
};

using Strings = std::vector<std::string>;

// A fake clock that can act at each wait, as a writer working meanwhile would.
class SteppedClock final : public Clock {
 public:
  explicit SteppedClock(std::chrono::system_clock::time_point start) : fake_(start) {}
  std::chrono::system_clock::time_point wallNow() override { return fake_.wallNow(); }
  std::chrono::steady_clock::time_point steadyNow() override { return fake_.steadyNow(); }
  // onSleep receives the requested duration before the fake clock handles the wait, so a test can
  // change files at the very moment the station waits.
  bool sleepFor(Ms duration, std::stop_token stop = {}) override {
    if (onSleep) onSleep(duration);
    return fake_.sleepFor(duration, stop);
  }
  void advance(Ms duration) { fake_.advance(duration); }
  std::vector<Ms> sleeps() const { return fake_.sleeps(); }
  std::function<void(Ms)> onSleep;  // set before the station starts

 private:
  FakeClock fake_;
};

// One program folder, loop, clock, window and stand-ins; local time is UTC.
class Harness {
 public:
  // Fixing TZ to UTC makes local-time stamps such as 20110405_134501 the same on every machine.
  // The settings dispose without extra delay, wait one second before a transfer, use transfer type
  // 4, take leftovers at start and watch by notification. Each folder is created inside the temp
  // folder.
  Harness() {
    setenv("TZ", "UTC", 1);
    tzset();
    s.watchFolder = tmp.at("watch");
    s.disposeFolder = tmp.at("DisposeFile_Folder");
    s.continueFolder = tmp.at("ContinueFile_Folder");
    s.backupFolder = tmp.at("backup");
    s.transferType = 4;
    s.disposeDelaySeconds = 0;
    s.transferDelaySeconds = 1;
    s.printUnfinished = true;
    s.watchMode = WatchMode::Notify;
    for (auto* f : {&s.watchFolder, &s.disposeFolder, &s.continueFolder, &s.backupFolder}) {
      EXPECT_TRUE(createFolder(*f).ok());
    }
  }

  // No preview sink is passed; tests that need one build their Station themselves. A previous
  // station is destroyed when the new one replaces it.
  Station& make() {
    pipeline = std::make_unique<Station>(loop, clock, s, StationServices{engines, links, nullptr});
    pipeline->addObserver(view);
    return *pipeline;
  }
  // Writes a small plot file and appends its row directly, so the folder watcher plays no part;
  // entry is relative to the watch folder and has a leading slash.
  void drop(const std::string& entry) {
    writeText(s.watchFolder + entry, "IN;PU0,0;PD400,400;");
    pipeline->watcherList().append(waitingJob(entry, s.watchFolder + entry));
  }
  // A paused list that still has rows counts as idle, so a run ends when the only work left is
  // held behind a pause.
  bool idle() {
    return !pipeline->disposing() && !pipeline->printing() &&
           (pipeline->watcherList().empty() || pipeline->watcherPaused()) &&
           (pipeline->printQueue().empty() || pipeline->printPaused());
  }
  // Ticks and runs reports until `done` (default: nothing left to do).
  bool run(std::function<bool()> done = nullptr, std::chrono::milliseconds limit = 10s) {
    // Returns false once limit of real time has passed, so a hung station fails the caller's
    // ASSERT instead of blocking the test.
    if (!done) done = [this] { return idle(); };
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      pipeline->tick();
      loop.runOnce(2ms);
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
    }
  }
  // Jobs as "entry|cause", "entry|size" or "entry|OK/Fail|message" (times are checked apart).
  std::vector<std::string> rows(JobQueue& list) {
    std::vector<std::string> out;
    for (const Job& j : list.jobs()) {
      switch (j.state) {
        case JobState::Waiting:
        case JobState::DisposeFailed:
        case JobState::Held: out.push_back(j.entry + "|" + j.message); break;
        case JobState::Queued: out.push_back(j.entry + "|" + j.sizeText); break;
        case JobState::Sent:
        case JobState::SendFailed:
          out.push_back(j.entry + (j.state == JobState::Sent ? "|OK|" : "|Fail|") + j.message);
          break;
      }
    }
    return out;
  }
  std::vector<std::string> files(const std::string& folder) {
    std::vector<std::string> out;
    // The scan is recursive, so each sub-folder and each of its files appear as separate relative
    // paths; a folder that cannot be scanned gives an empty list.
    if (auto entries = scanFolder(folder, true)) {
      for (auto& e : *entries) out.push_back(e.relative);
    }
    return out;
  }

  TempFolder tmp;
  PipelineSettings s;
  // One second before 13:45:01: a dispose first waits at least a second to
  // see that its file is complete, so its pages carry 134501.
  SteppedClock clock{std::chrono::system_clock::time_point{std::chrono::seconds(1302011100)}};
  // The loop uses the same clock, so its timers follow the fake time.
  HeadlessEventLoop loop{clock};
  FakeView view;
  FakeEngines engines;
  FakeLinks links;
  std::unique_ptr<Station> pipeline;
};

class PipelineTest : public ::testing::Test, public Harness {};

class FakePreview final : public PreviewSink {
 public:
  void show(const std::string& path) override { add("show " + std::string(fileNamePart(path))); }
  void clear() override { add("clear"); }
  Strings calls() {
    std::lock_guard g(mu_);
    return calls_;
  }

 private:
  void add(std::string s) {
    std::lock_guard g(mu_);
    calls_.push_back(std::move(s));
  }
  std::mutex mu_;
  Strings calls_;
};

// One row of the scenario table. setup adjusts the settings and fakes before the station is made,
// and drops are written in order. marker says whether QKTCC.TXT exists in the watch folder at the
// end; paused says whether the print queue ended paused, with exactly one paused line on the view.
struct Scenario {
  const char* name;
  std::function<void(PipelineSettings&, FakeEngines&, FakeLinks&)> setup;
  Strings drops;
  Strings printed;       // "name|result|cause"
  Strings queue;         // "entry|size"
  Strings watcherRows;   // "entry|cause"
  Strings backup;        // files in the backup folder
  Strings dispose;       // files left in the dispose folder
  bool marker = false;
  bool paused = false;
  std::function<bool(Station&)> doneWhen = nullptr;  // default: idle
};

// First page of a.plt at the stamp that every single-job run reaches.
const char* kA1 = "/a_20110405_134501_001.plt";

TEST(PipelineScenarios, Table) {
  Scenario cases[] = {
      {"three pages queued in page order, sent and backed up",
       [](auto& s, auto& e, auto&) {
         // Backing up printed files also keeps the source, under its stamped name, in the backup
         // folder.
         s.savePrintedFile = true;
         e.pages["a.plt"] = 3;
       },
       {"/a.plt"},
       {"/a_20110405_134501_001.plt|OK|Backup File Successed", "/a_20110405_134501_002.plt|OK|Backup File Successed",
        "/a_20110405_134501_003.plt|OK|Backup File Successed"},
       {}, {},
       {"/a_20110405_134501.plt", "/a_20110405_134501_001.plt", "/a_20110405_134501_002.plt",
        "/a_20110405_134501_003.plt"},
       {}, true},
      {"File_Type 5 deletes the source; printed files are deleted without backup",
       [](auto& s, auto&, auto&) { s.fileType = 5; },
       {"/a.plt"},
       {std::string(kA1) + "|OK|Delete File Successed"},
       {}, {}, {}, {}, true},
      {"only disposed files are saved: nothing is queued",
       [](auto& s, auto& e, auto&) {
         // Saving disposed pages alone leaves both pages in the dispose folder and queues nothing
         // to send.
         s.saveDisposedFile = true;
         e.pages["a.plt"] = 2;
       },
       {"/a.plt"},
       {}, {}, {},
       {"/a_20110405_134501_001.plt", "/a_20110405_134501_002.plt"},
       {}, false},
      {"sub-folder job keeps its entry name when the engine fails; partial pages go",
       [](auto&, auto& e, auto&) { e.pages["b.plt"] = -2; },
       {"/sub/b.plt"},
       {}, {}, {"/sub/b.plt|File Dispose fail."}, {}, {}, false, false,
       [](Station& p) { return !p.disposing() && p.watcherList().size() == 1 && !p.watcherList().at(0).message.empty(); }},
      {"conversion failure",
       [](auto& s, auto& e, auto&) {
         // With conversion on, a failed file-code conversion leaves the job in the watcher list
         // with that cause.
         s.fileCodeConversion = true;
         e.conversionFails = true;
       },
       {"/a.plt"},
       {}, {}, {"/a.plt|File Conversion Fail."}, {}, {}, false, false,
       [](Station& p) { return !p.disposing() && p.watcherList().size() == 1 && !p.watcherList().at(0).message.empty(); }},
      {"open failure pauses the print queue with the job first",
       [](auto&, auto&, auto& l) { l.script = {{false, "Serial_Open_Fail", false, true}}; },
       {"/a.plt"},
       {std::string(kA1) + "|Fail|Serial_Open_Fail"},
       {std::string(kA1) + "|1.00 * 2.50"}, {}, {}, {kA1}, false, true},
      {"the outcome decides, not the text: an open failure with any text pauses",
       [](auto&, auto&, auto& l) { l.script = {{false, "status 3", false, true}}; },
       {"/a.plt"},
       {std::string(kA1) + "|Fail|status 3"},
       {std::string(kA1) + "|1.00 * 2.50"}, {}, {}, {kA1}, false, true},
      {"other link failures retry without pausing and write no marker",
       [](auto&, auto&, auto& l) { l.script = {{false, "busy"}, {false, "busy"}}; },
       {"/a.plt"},
       {std::string(kA1) + "|OK|Delete File Successed"},
       {}, {}, {}, {}, true},
      {"no link for the transfer type fails with an empty cause",
       [](auto& s, auto&, auto&) { s.transferType = 8; },
       {"/a.plt"},
       {std::string(kA1) + "|Fail|"},
       {std::string(kA1) + "|1.00 * 2.50"}, {}, {}, {kA1}, false, false,
       [](Station& p) { return p.printedList().size() == 1 && !p.printing(); }},
  };
  // Each case gets its own Harness, so folders, fakes and view start empty. Shutdown and
  // runPending deliver the last posted reports before rows and files are compared.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    c.setup(h.s, h.engines, h.links);
    Station& p = h.make();
    for (const auto& d : c.drops) {
      // Drops in sub-folders need their folder to exist first.
      ASSERT_TRUE(createFolder(std::string(folderPart(h.s.watchFolder + d))).ok());
      h.drop(d);
    }
    // Cases with doneWhen stop early because their failed job stays in an unpaused list, and
    // idle() never accepts that.
    auto done = c.doneWhen ? std::function<bool()>([&] { return c.doneWhen(p); }) : nullptr;
    ASSERT_TRUE(h.run(done));
    p.shutdown();
    h.loop.runPending();
    EXPECT_EQ(h.rows(p.printedList()), c.printed);
    EXPECT_EQ(h.rows(p.printQueue()), c.queue);
    EXPECT_EQ(h.rows(p.watcherList()), c.watcherRows);
    EXPECT_EQ(h.files(h.s.backupFolder), c.backup);
    EXPECT_EQ(h.files(h.s.disposeFolder), c.dispose);
    EXPECT_EQ(fileExists(h.s.watchFolder + "/QKTCC.TXT"), c.marker);
    EXPECT_EQ(p.printPaused(), c.paused);
    EXPECT_EQ(h.view.count("paused"), c.paused ? 1 : 0);
  }
}

TEST_F(PipelineTest, SourceBackupNameAndPrintedTime) {
  s.savePrintedFile = true;
  Station& p = make();
  drop("/a.plt");
  ASSERT_TRUE(run());
  // After a successful send the source has left the watch folder, and only the transfer marker
  // remains.
  EXPECT_EQ(files(s.watchFolder), (Strings{"/QKTCC.TXT"}));
  EXPECT_TRUE(fileExists(s.backupFolder + "/a_20110405_134501.plt"));
  ASSERT_EQ(p.printedList().size(), 1);
  // The printed time is local time to the minute.
  EXPECT_EQ(p.printedList().at(0).timeText, "2011-04-05-13-45");
  // The record keeps the page's size and the plot file it came from.
  EXPECT_EQ(p.printedList().at(0).widthMm, 1.0);
  EXPECT_EQ(p.printedList().at(0).heightMm, 2.5);
  EXPECT_EQ(p.printedList().at(0).source, s.watchFolder + "/a.plt");
  EXPECT_EQ(view.bar[2], "Printed Files: 1");
  EXPECT_TRUE(p.lastSendSucceeded());
  EXPECT_TRUE(p.markerWritten());
  // The waits: the dispose delay (0 here, but a second at least, to see the
  // file is complete), 1000 ms after the dispose, 2000 ms after a small file,
  // the transfer delay and 100 ms before the marker, all on the injected clock.
  auto sleeps = clock.sleeps();
  ASSERT_FALSE(sleeps.empty());
  EXPECT_EQ(sleeps.front(), 1000ms);
  for (auto ms : {1000ms, 2000ms, 100ms}) {
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), ms), sleeps.end()) << ms.count();
  }
}

TEST_F(PipelineTest, FilesDisposeOneAtATimeInOrderWhileAnEarlierJobIsSent) {
  Station& p = make();
  // The first send waits until the next dispose has started beside it.
  std::mutex mu;
  std::condition_variable cv;
  bool secondStarted = false;
  // Signals when the dispose of b.plt begins. a's send waits up to five seconds for that signal,
  // so overlapped is true only if b was disposing while a was being sent.
  engines.onDispose = [&](const std::string& name) {
    if (name == "b.plt") {
      std::lock_guard g(mu);
      secondStarted = true;
      cv.notify_all();
    }
  };
  std::atomic<bool> overlapped{false};
  links.beforeSend = [&] {
    std::unique_lock l(mu);
    overlapped = overlapped || cv.wait_for(l, 5s, [&] { return secondStarted; });
  };
  s.disposeDelaySeconds = 1;
  p.setSettings(s);
  drop("/a.plt");
  drop("/b.plt");
  drop("/c.plt");
  ASSERT_TRUE(run());
  EXPECT_TRUE(overlapped);
  EXPECT_EQ(engines.disposed(), (Strings{"a.plt", "b.plt", "c.plt"}));
  // Disposes never overlap one another, even though each one overlaps a send.
  EXPECT_EQ(engines.maxConcurrent(), 1);
  auto sent = links.sent();
  ASSERT_EQ(sent.size(), 3u);
  // Pages are sent in drop order: a's first, c's last.
  EXPECT_EQ(sent[0].substr(0, 2), "a_");
  EXPECT_EQ(sent[2].substr(0, 2), "c_");
  // Progress reaches the window coalesced, ending at the last value.
  EXPECT_LT(view.disposeProgressCalls.size(), 3u * 101u);
  EXPECT_EQ(view.disposeProgressCalls.back(), 100);
  EXPECT_LT(view.printProgressCalls.size(), 3u * 101u);
}

TEST_F(PipelineTest, MissingPrintFileIsDroppedOrRetried) {
  // With dropMissingPrintFile the row leaves the queue after one failed attempt. Without it the
  // job stays first and is tried again, which shows as at least three printing lines.
  for (bool drop : {true, false}) {
    SCOPED_TRACE(drop ? "dropped" : "retried");
    s.dropMissingPrintFile = drop;
    Station& p = make();
    p.printQueue().append(queuedJob("/gone.plt", "1.00 * 1.00", ""));
    ASSERT_TRUE(run([&] { return !p.printing() && view.count("print: /gone.plt is printing") >= (drop ? 1 : 3); }));
    p.shutdown();
    loop.runPending();
    // Retries add no printed rows: there is one failure row either way.
    EXPECT_EQ(rows(p.printedList()), Strings{"/gone.plt|Fail|Print File isn't Exist!"});
    EXPECT_EQ(p.printQueue().size(), drop ? 0 : 1);
    EXPECT_FALSE(fileExists(s.watchFolder + "/QKTCC.TXT"));
    pipeline.reset();
  }
}

TEST_F(PipelineTest, PauseDuringASendCancelsItAndKeepsTheJob) {
  // One blocking send, which ends only when the pause requests a stop.
  links.script = {{false, "", true}};
  Station& p = make();
  drop("/a.plt");
  ASSERT_TRUE(run([&] { return links.sending.load(); }));
  // togglePrintPause returns the new paused state.
  EXPECT_TRUE(p.togglePrintPause());
  ASSERT_TRUE(run([&] { return !p.printing(); }));
  EXPECT_EQ(rows(p.printQueue()), Strings{std::string(kA1) + "|1.00 * 2.50"});
  EXPECT_EQ(rows(p.printedList()), Strings{std::string(kA1) + "|Fail|File transfer cancelled by user."});
  // The cancelled page stays in the dispose folder, ready to be sent again.
  EXPECT_TRUE(fileExists(s.disposeFolder + kA1));
  EXPECT_FALSE(p.lastSendSucceeded());
  // Resuming sends it.
  EXPECT_FALSE(p.togglePrintPause());
  // The script is used up, so the next link succeeds.
  ASSERT_TRUE(run());
  EXPECT_EQ(rows(p.printedList()), Strings{std::string(kA1) + "|OK|Delete File Successed"});
}

// Pause pressed at any point of a send's start: once the pause shows, that
// job is never sent; it waits on top of the queue.
TEST(PipelinePause, PauseAtEachStartPointKeepsTheJobUnsent) {
  // Each point is where the pause is pressed: before the drop, or from one of the link hooks
  // running on the print worker.
  for (std::string point : {"before start", "create", "connect", "block"}) {
    SCOPED_TRACE(point);
    Harness h;
    Station& p = h.make();
    std::atomic<bool> pausedAt{false};
    h.links.at = [&](const std::string& where) {
      if (where != point) return;
      std::promise<void> shown;
      // The hook blocks the print worker until the loop thread has run the pause, so the pause is
      // in place before the worker goes on; h.run keeps the loop turning meanwhile.
      h.loop.post([&] {
        EXPECT_TRUE(p.togglePrintPause());
        shown.set_value();
      });
      shown.get_future().wait();
      pausedAt = true;
    };
    if (point == "before start") {
      EXPECT_TRUE(p.togglePrintPause());
      pausedAt = true;
    }
    h.drop("/a.plt");
    ASSERT_TRUE(h.run([&] { return pausedAt && !p.printing() && !p.disposing() && !p.printQueue().empty(); }));
    p.shutdown();
    h.loop.runPending();
    EXPECT_TRUE(h.links.sent().empty());
    EXPECT_TRUE(p.printPaused());
    EXPECT_EQ(h.rows(p.printQueue()), Strings{std::string(kA1) + "|1.00 * 2.50"});
    // The worker's own check or the link's, each with its text.
    const std::string cause = point == "create" ? "Transfer Cancel By User." : "File transfer cancelled by user.";
    const Strings failed{std::string(kA1) + "|Fail|" + cause};
    // When the pause comes before any send starts, no attempt is made and nothing is recorded.
    EXPECT_EQ(h.rows(p.printedList()), point == "before start" ? Strings{} : failed);
    EXPECT_FALSE(fileExists(h.s.watchFolder + "/QKTCC.TXT"));
  }
}

// How the print worker acts on a send's outcome, whatever its text.
TEST(PipelineOutcome, DecisionsByOutcome) {
  // decision is recordOk, requeue, pauseQueue: only OpenFailed pauses the queue, and every outcome
  // other than Ok puts the job back.
  struct Row {
    SendOutcome outcome;
    SendDecision decision;  // recordOk, requeue, pauseQueue
  } rows[] = {
      {SendOutcome::Ok, {true, false, false}},
      {SendOutcome::Failed, {false, true, false}},
      {SendOutcome::OpenFailed, {false, true, true}},
      {SendOutcome::Cancelled, {false, true, false}},
  };
  for (const Row& r : rows) EXPECT_EQ(decideAfterSend(r.outcome), r.decision) << static_cast<int>(r.outcome);
}

TEST_F(PipelineTest, ShutdownDuringASendLosesNothing) {
  // The first send blocks until shutdown requests its stop.
  links.script = {{false, "", true}};
  Station& p = make();
  drop("/a.plt");
  drop("/b.plt");
  ASSERT_TRUE(run([&] { return links.sending.load(); }));
  p.shutdown();
  loop.runPending();
  EXPECT_TRUE(fileExists(s.disposeFolder + kA1));
  // b.plt is either still waiting in the watch folder or already disposed.
  EXPECT_TRUE(fileExists(s.watchFolder + "/b.plt") || files(s.disposeFolder).size() == 2u);
  EXPECT_FALSE(fileExists(s.watchFolder + "/QKTCC.TXT"));
  // A tick after shutdown must not start another send.
  p.tick();
  EXPECT_FALSE(p.printing());
}

TEST_F(PipelineTest, OpeningTakesLeftoversOrClearsOnlyJobs) {
  // Each pass writes the same files: a leftover page, a job, a file that is not a job, and a job
  // in a sub-folder that is not watched.
  for (bool unfinished : {true, false}) {
    SCOPED_TRACE(unfinished ? "Print_Unfinished 1" : "Print_Unfinished 0");
    s.printUnfinished = unfinished;
    s.watchSubFolders = false;
    writeText(s.disposeFolder + "/left_001.plt", "x");
    writeText(s.watchFolder + "/a.plt", "x");
    writeText(s.watchFolder + "/notes.txt", "x");
    ASSERT_TRUE(createFolder(s.watchFolder + "/sub").ok());
    writeText(s.watchFolder + "/sub/b.plt", "x");
    Station& p = make();
    p.openFolders();
    if (unfinished) {
      // The leftover page is queued without a size, and only a.plt enters the watcher list.
      EXPECT_EQ(rows(p.printQueue()), Strings{"/left_001.plt|"});
      EXPECT_EQ(rows(p.watcherList()), Strings{"/a.plt|"});
    } else {
      EXPECT_TRUE(p.printQueue().empty());
      EXPECT_TRUE(p.watcherList().empty());
      // Only what a scan would take is deleted.
      EXPECT_EQ(files(s.watchFolder), (Strings{"/notes.txt", "/sub", "/sub/b.plt"}));
    }
    // The station is destroyed so that the next pass opens the folders afresh with the other
    // setting.
    pipeline.reset();
  }
}

TEST_F(PipelineTest, MissingFoldersAreCreatedOrTurnFeaturesOff) {
  s.watchFolder = tmp.at("blocked/watch");
  s.backupFolder = tmp.at("blocked/backup");
  s.savePrintedFile = true;
  // A file named blocked makes every folder beneath it impossible to create.
  writeText(tmp.at("blocked"), "a file where a folder should be");
  s.continueFolder = tmp.at("new/continue");
  Station& p = make();
  p.openFolders();
  p.restoreContinueFiles();
  EXPECT_FALSE(p.watcherEnabled());
  EXPECT_FALSE(p.savesPrintedFiles());
  EXPECT_TRUE(folderExists(s.continueFolder));
  EXPECT_TRUE(p.startWatching().ok());  // nothing to watch is not a failure
  EXPECT_FALSE(p.isWatching());
}

TEST_F(PipelineTest, ContinuousPrintingFeedsTheWatchFolderAgain) {
  s.continuePrinting = true;
  Station& p = make();
  drop("/a.plt");
  ASSERT_TRUE(run());
  // With continuous printing the source goes back into the watch folder after printing, and the
  // continue folder stays empty.
  EXPECT_TRUE(files(s.continueFolder).empty());
  EXPECT_TRUE(fileExists(s.watchFolder + "/a.plt"));
  // Demo mode never does it.
  s.live = false;
  p.setSettings(s);
  // The source is renamed to b.plt and its row added by hand, so the second run works on a fresh
  // row.
  ASSERT_TRUE(moveReplace(s.watchFolder + "/a.plt", s.watchFolder + "/b.plt").ok());
  p.watcherList().append(waitingJob("/b.plt", s.watchFolder + "/b.plt"));
  ASSERT_TRUE(run());
  // With live off, the source ends up in the continue folder instead of the watch folder.
  EXPECT_TRUE(fileExists(s.continueFolder + "/b.plt"));
}

TEST_F(PipelineTest, DeleteAndClearRemoveFilesAndRows) {
  Station& p = make();
  for (const char* f : {"/a.plt", "/b.plt", "/c.plt"}) {
    writeText(s.watchFolder + f, "x");
    p.watcherList().append(waitingJob(f, s.watchFolder + f));
  }
  // gone.plt has a row but no file, so deleting it fails.
  p.watcherList().insert(1, waitingJob("/gone.plt", s.watchFolder + "/gone.plt"));
  p.deleteRow(PipelineList::Watcher, 0);
  EXPECT_FALSE(fileExists(s.watchFolder + "/a.plt"));
  EXPECT_EQ(view.log.back(), "dispose: /a.plt is Deleted.");
  // Clear stops at the first file that cannot be deleted and keeps its row.
  p.clearList(PipelineList::Watcher);
  EXPECT_EQ(view.log.back(), "dispose: /gone.plt is Delete Fail.");
  EXPECT_EQ(rows(p.watcherList()), (Strings{"/gone.plt|", "/b.plt|", "/c.plt|"}));
  p.deleteRow(PipelineList::Watcher, 0);
  // Once the row without a file is gone, clear deletes every remaining file and row.
  p.clearList(PipelineList::Watcher);
  EXPECT_TRUE(p.watcherList().empty());
  EXPECT_TRUE(files(s.watchFolder).empty());
}

TEST_F(PipelineTest, WatchedFolderFeedsTheWatcherList) {
  clock.advance(0ms);
  Station& p = make();
  p.openFolders();
  ASSERT_TRUE(p.startWatching().ok());
  EXPECT_TRUE(p.isWatching());
  p.toggleWatcherPause();
  writeText(s.watchFolder + "/new.plt", "IN;");
  writeText(s.watchFolder + "/skip.txt", "x");
  auto end = std::chrono::steady_clock::now() + 5s;
  while (p.watcherList().empty() && std::chrono::steady_clock::now() < end) loop.runOnce(10ms);
  EXPECT_EQ(rows(p.watcherList()), Strings{"/new.plt|"});
  EXPECT_EQ(view.bar[0], "Watcher Files: 1");
  p.stopWatching();
  EXPECT_FALSE(p.isWatching());
}

// ---- Never lose a job, never cut one twice -------------------------------------

TEST_F(PipelineTest, AFileStillBeingWrittenGoesBackUntouchedUntilItIsComplete) {
  std::atomic<int> writes{0};
  clock.onSleep = [&](std::chrono::milliseconds ms) {
    // The producer is still writing during the first two waits.
    if (ms == 1000ms && writes < 2) {
      ++writes;
      // Appending changes the file between checks, so the station puts the job back and checks it
      // again.
      std::ofstream(s.watchFolder + "/a.plt", std::ios::app) << "PD" << writes.load() << ",0;";
    }
  };
  Station& p = make();
  drop("/a.plt");
  ASSERT_TRUE(run());
  EXPECT_EQ(engines.disposed(), Strings{"a.plt"});
  EXPECT_EQ(writes.load(), 2);
  // Three dispose attempts: two put back while the file grew, and one that went through.
  EXPECT_EQ(view.count("dispose: " + s.watchFolder + "/a.plt is Disposing"), 3);
  // Disposed after three waits of a second.
  EXPECT_EQ(rows(p.printedList()), Strings{"/a_20110405_134503_001.plt|OK|Delete File Successed"});
  // Putting back a growing file is never reported as a failure.
  for (const auto& line : view.log) EXPECT_EQ(line.find("fail"), std::string::npos) << line;
}

TEST_F(PipelineTest, PrintUnfinishedZeroPutsLeftoversAsideAndDeletesNothing) {
  s.printUnfinished = false;
  s.watchSubFolders = true;
  writeText(s.disposeFolder + "/left_001.plt", "x");
  writeText(s.watchFolder + "/a.plt", "x");
  writeText(s.watchFolder + "/notes.txt", "x");
  ASSERT_TRUE(createFolder(s.watchFolder + "/sub").ok());
  writeText(s.watchFolder + "/sub/b.plt", "x");
  Station& p = make();
  p.openFolders();
  EXPECT_TRUE(p.printQueue().empty());
  EXPECT_TRUE(p.watcherList().empty());
  // Leftovers go to a folder named after the clock's start time.
  const std::string aside = tmp.at("Unfinished_Folder/20110405_134500");
  // Inside it, the dispose and watch folders appear as DisposeFile_Folder and Watcher_Dir.
  // notes.txt stays behind, and so does the emptied sub folder.
  EXPECT_EQ(files(aside), (Strings{"/DisposeFile_Folder", "/DisposeFile_Folder/left_001.plt", "/Watcher_Dir",
                                   "/Watcher_Dir/a.plt", "/Watcher_Dir/sub", "/Watcher_Dir/sub/b.plt"}));
  EXPECT_EQ(files(s.watchFolder), (Strings{"/notes.txt", "/sub"}));
  // Three files count here: the leftover page and the two jobs.
  EXPECT_EQ(view.bar[3], "3 unfinished files put aside in " + aside);
  // A second start in the same second never mixes with the first one's files.
  writeText(s.watchFolder + "/a.plt", "y");
  pipeline.reset();
  // The clock has not moved, so the second aside folder takes the suffix _2, and the first keeps
  // its old a.plt.
  make().openFolders();
  EXPECT_EQ(files(aside + "_2"), (Strings{"/Watcher_Dir", "/Watcher_Dir/a.plt"}));
  EXPECT_EQ(readFile(aside + "/Watcher_Dir/a.plt").value(), "x");
}

TEST_F(PipelineTest, InterruptedDisposesAreUndoneOrFinishedAtStart) {
  s.watchSubFolders = false;
  // Cut before its commit: pages dropped, the source disposed again.
  ASSERT_TRUE(createFolder(s.disposeFolder + "/.staging").ok());
  writeText(s.disposeFolder + "/.staging/a_20110405_134400_001.plt", "partial");
  writeText(s.watchFolder + "/a.plt", "IN;");
  // Cut after its commit: pages join the queue, the source is not disposed again.
  writeText(s.watchFolder + "/b.plt", "IN;PD;");
  const std::string commit = s.disposeFolder + "/.commit_20110405_134450";
  ASSERT_TRUE(createFolder(commit).ok());
  writeText(commit + "/b_20110405_134450_001.plt", "1");
  writeText(commit + "/b_20110405_134450_002.plt", "2");
  // The journal line names the source by path and by file identity, so the commit applies only to
  // this very b.plt.
  JournalEntry note{JournalKind::Disposed, s.watchFolder + "/b.plt", identifyFile(s.watchFolder + "/b.plt").value(),
                    "20110405_134450", "queued"};
  writeText(commit + "/.source", formatJournalLine(note));
  Station& p = make();
  p.openFolders();
  // Committed pages join the queue without a size, and a.plt returns to the watcher list.
  EXPECT_EQ(rows(p.printQueue()), (Strings{"/b_20110405_134450_001.plt|", "/b_20110405_134450_002.plt|"}));
  EXPECT_EQ(rows(p.watcherList()), Strings{"/a.plt|"});
  // The staging folder and the commit folder are gone; only the committed pages remain.
  EXPECT_EQ(files(s.disposeFolder), (Strings{"/b_20110405_134450_001.plt", "/b_20110405_134450_002.plt"}));
  EXPECT_EQ(files(s.watchFolder), Strings{"/a.plt"});
}

TEST_F(PipelineTest, ASentPageWhoseBackupFailedIsNeverSentAgain) {
  s.savePrintedFile = true;
  // A folder where the page's backup would go: the move fails.
  ASSERT_TRUE(createFolder(s.backupFolder + kA1).ok());
  make();
  drop("/a.plt");
  ASSERT_TRUE(run());
  EXPECT_EQ(rows(pipeline->printedList()), Strings{std::string(kA1) + "|OK|Backup File Fail"});
  // The send record keeps the page, which was sent but not backed up, so a restart must not queue
  // it again.
  ASSERT_EQ(pipeline->sendRecord().entries().size(), 1u);
  EXPECT_EQ(pipeline->sendRecord().entries()[0].path, s.disposeFolder + kA1);
  // On the first restart the backup still fails and the page stays. On the second the folder is
  // gone, so the backup succeeds and the page leaves the dispose folder.
  for (int restart = 0; restart < 2; ++restart) {
    if (restart == 1) {
      ASSERT_TRUE(deleteTree(s.backupFolder + kA1).ok());  // the operator fixed the folder
    }
    pipeline.reset();
    Station& p = make();
    p.openFolders();
    EXPECT_TRUE(p.printQueue().empty());
    EXPECT_EQ(view.bar[3], std::string(kA1) + " was sent before: " +
                               (restart == 0 ? "Backup File Fail" : "Backup File Successed"));
  }
  // The page is sent exactly once across both restarts.
  EXPECT_EQ(links.sent(), Strings{fileNamePart(kA1).data()});
  EXPECT_TRUE(fileExists(s.backupFolder + kA1));
  EXPECT_TRUE(pipeline->sendRecord().entries().empty());  // pruned: the page is gone
  // The record file in the program folder is rewritten empty.
  EXPECT_EQ(readFile(tmp.at("SendRecord.log")).value(), "");
}

TEST_F(PipelineTest, APageIsRecordedAsSentBeforeTheWaitForTheCutsEnd) {
  // With transfer type 4 and icCutState on, the worker waits for the cut's end after the machine
  // accepts the job.
  s.icCutState = true;
  std::vector<JournalEntry> whileCutting, afterAccepted;
  links.afterAccepted = [&] { afterAccepted = pipeline->sendRecord().entries(); };
  const std::string page = s.disposeFolder + kA1, kept = tmp.at("kept.plt");
  links.onCutEndWait = [&] {
    whileCutting = pipeline->sendRecord().entries();
    ASSERT_EQ(::link(page.c_str(), kept.c_str()), 0);  // the page as a crash right now would leave it
  };
  make();
  drop("/a.plt");
  ASSERT_TRUE(run());
  ASSERT_EQ(afterAccepted.size(), 1u);  // recorded before the link's own closing waits
  ASSERT_EQ(whileCutting, afterAccepted);  // once; a crash while the machine cuts would not send it again
  EXPECT_EQ(whileCutting[0].path, s.disposeFolder + kA1);
  EXPECT_EQ(whileCutting[0].outcome, "OK");
  // Local time to the second; which second depends on the other worker's waits.
  EXPECT_EQ(whileCutting[0].time.rfind("2011-04-05-13-45-", 0), 0u) << whileCutting[0].time;
  // As if the station died there: the page is still in the dispose folder.
  ASSERT_EQ(::rename(kept.c_str(), page.c_str()), 0);
  pipeline.reset();
  make().openFolders();
  EXPECT_TRUE(pipeline->printQueue().empty());
  // On restart the page is deleted instead of queued.
  EXPECT_FALSE(fileExists(s.disposeFolder + kA1));
}

TEST_F(PipelineTest, ASourceThatStaysAfterItsPagesWereQueuedIsHeldNotDisposedAgain) {
  s.savePrintedFile = true;
  // A folder under the source's backup name makes the source's backup fail after its pages were
  // already queued.
  ASSERT_TRUE(createFolder(s.backupFolder + "/a_20110405_134501.plt").ok());
  Station& p = make();
  drop("/a.plt");
  drop("/c.plt");
  ASSERT_TRUE(run([&] { return !p.disposing() && !p.printing() && p.printQueue().empty() && p.printedList().size() == 2; }));
  // a stays with the backup failure as its cause, while c is disposed and sent as usual.
  EXPECT_EQ(rows(p.watcherList()), Strings{"/a.plt|Backup File Fail"});
  // Further ticks do not dispose the held source again.
  for (int i = 0; i < 5; ++i) p.tick();
  EXPECT_FALSE(p.disposing());
  for (int restart = 0; restart < 2; ++restart) {
    pipeline.reset();
    Station& q = make();
    q.openFolders();
    EXPECT_EQ(rows(q.watcherList()), Strings{"/a.plt|Backup File Fail"});
    EXPECT_EQ(view.bar[3], "/a.plt was disposed before and could not be backed up; it stays");
    q.tick();
    EXPECT_FALSE(q.disposing());
  }
  // Across both restarts the engine saw each source only once.
  EXPECT_EQ(engines.disposed(), (Strings{"a.plt", "c.plt"}));
  EXPECT_TRUE(fileExists(s.watchFolder + "/a.plt"));
}

TEST_F(PipelineTest, AnUnusableBackupFolderSaysFilesAreDeleted) {
  s.savePrintedFile = true;
  writeText(tmp.at("blocked"), "a file where a folder should be");
  s.backupFolder = tmp.at("blocked/backup");
  Station& p = make();
  p.openFolders();
  EXPECT_EQ(view.bar[3], "Backup Dir Fail: cannot create '" + s.backupFolder +
                             "'; printed and disposed files are deleted instead");
  drop("/a.plt");
  ASSERT_TRUE(run());
  // The source is deleted once with this note, and its page's row carries the same note.
  EXPECT_EQ(view.count("bar3: Backup Dir Fail, File Deleted"), 1);  // the source
  EXPECT_EQ(rows(p.printedList()), Strings{std::string(kA1) + "|OK|Backup Dir Fail, File Deleted"});
  EXPECT_EQ(view.count("bar3: Backup File Success"), 0);
}

TEST_F(PipelineTest, ARemovedDisposeFolderIsMadeAgain) {
  Station& p = make();
  drop("/a.plt");
  ASSERT_TRUE(run());
  // The dispose folder is removed between jobs; the second dispose has to create it again.
  ASSERT_TRUE(deleteTree(s.disposeFolder).ok());
  drop("/b.plt");
  ASSERT_TRUE(run());
  EXPECT_EQ(rows(p.printedList()), (Strings{std::string(kA1) + "|OK|Delete File Successed",
                                            "/b_20110405_134506_001.plt|OK|Delete File Successed"}));
}

TEST_F(PipelineTest, AVanishedWatchFolderIsWatchedAgainWhenItReturns) {
  Station& p = make();
  p.openFolders();
  ASSERT_TRUE(p.startWatching().ok());
  p.toggleWatcherPause();
  // Each loop pass moves the fake clock on by 100 ms, so the station's retry timers can fire while
  // the loop is driven.
  auto until = [&](std::function<bool()> done) {
    auto end = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < end) {
      clock.advance(100ms);
      loop.runOnce(10ms);
    }
    return done();
  };
  ASSERT_TRUE(deleteTree(s.watchFolder).ok());
  ASSERT_TRUE(until([&] { return p.retryingWatch(); }));
  EXPECT_EQ(view.log.back().rfind("bar3: Watcher Dir Fail! '" + s.watchFolder + "' is no longer watched", 0), 0u)
      << view.log.back();
  EXPECT_EQ(view.count("dispose: Watcher Dir Fail!"), 1);
  ASSERT_TRUE(createFolder(s.watchFolder).ok());
  // Written before the watch returns, this file must still be found, so nothing dropped in the gap
  // is lost.
  writeText(s.watchFolder + "/early.plt", "IN;");  // before the watch is back
  ASSERT_TRUE(until([&] { return p.isWatching(); }));
  writeText(s.watchFolder + "/late.plt", "IN;");
  ASSERT_TRUE(until([&] { return p.watcherList().size() == 2; }));
  EXPECT_EQ(rows(p.watcherList()), (Strings{"/early.plt|", "/late.plt|"}));
  EXPECT_EQ(view.bar[0], "Watcher Files: 2");
  // The watch start is announced once, when the folder returns.
  EXPECT_EQ(view.count("bar3: Directory Watch Started."), 1);
}

TEST_F(PipelineTest, AnUnusableWatchFolderAtStartSpeaks) {
  writeText(tmp.at("blocked"), "a file where a folder should be");
  s.watchFolder = tmp.at("blocked/watch");
  Station& p = make();
  p.openFolders();
  // Start still succeeds; it reports the folder and keeps retrying.
  EXPECT_TRUE(p.startWatching().ok());
  EXPECT_EQ(view.count("dispose: Watcher Dir Fail!"), 1);
  EXPECT_EQ(view.bar[3], "Watcher Dir Fail! '" + s.watchFolder + "' is not a usable folder");
  EXPECT_TRUE(p.retryingWatch());
}

TEST(SendJournal, LinesRoundTripAndTornLinesAreSkipped) {
  // The second entry has a tab, a percent sign and a newline in its path and a negative identity
  // part, and all of them must survive as one line.
  const JournalEntry entries[] = {
      {JournalKind::Sent, "/p/DisposeFile_Folder/a_001.plt", {120, 1302011101000000001}, "2011-04-05-13-45-01", "OK"},
      {JournalKind::Disposed, "/w/odd\tname 100%\n.plt", {0, -5}, "20110405_134501", "queued"},
  };
  for (const auto& e : entries) {
    JournalEntry back;
    std::string line = formatJournalLine(e);
    // A formatted line ends in its only newline, so newlines in the path must be escaped.
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    ASSERT_TRUE(parseJournalLine(std::string_view(line).substr(0, line.size() - 1), back)) << line;
    EXPECT_EQ(back, e);
  }
  JournalEntry ignored;
  // Rejected lines: an empty line, too few fields, an unknown kind, a non-numeric field, a path
  // ending in a lone %4, and an empty path.
  for (const char* bad : {"", "sent\t1\t2\tt\tOK", "kept\t1\t2\tt\tOK\t/a", "sent\tx\t2\tt\tOK\t/a",
                          "sent\t1\t2\tt\tOK\t/a%4", "sent\t1\t2\tt\tOK\t"}) {
    EXPECT_FALSE(parseJournalLine(bad, ignored)) << bad;
  }
  TempFolder tmp;
  writeText(tmp.at("a.plt"), "abc");
  SendJournal j(tmp.at("record"));
  ASSERT_TRUE(j.load().ok());
  JournalEntry e{JournalKind::Sent, tmp.at("a.plt"), identifyFile(tmp.at("a.plt")).value(), "t", "OK"};
  // A line cut by a crash is skipped and does not swallow the next record.
  writeText(tmp.at("record"), "sent\t3\t9");
  ASSERT_TRUE(j.append(e).ok());
  SendJournal again(tmp.at("record"));
  ASSERT_TRUE(again.load().ok());
  EXPECT_EQ(again.entries(), std::vector<JournalEntry>{e});
  // records matches kind, path and identity together.
  EXPECT_TRUE(again.records(JournalKind::Sent, e.path, e.identity));
  EXPECT_FALSE(again.records(JournalKind::Disposed, e.path, e.identity));
  // Rewriting the file gives it a new identity, so the old record stops matching and prune drops
  // it.
  writeText(tmp.at("a.plt"), "a new file under the old name");
  EXPECT_FALSE(again.records(JournalKind::Sent, e.path, identifyFile(e.path).value()));
  ASSERT_TRUE(again.prune().ok());
  EXPECT_TRUE(again.entries().empty());
  // A long run prunes as it goes: the third record prunes the gone ones.
  SendJournal running(tmp.at("running"), 3);
  writeText(tmp.at("kept.plt"), "k");
  const JournalEntry gone{JournalKind::Sent, tmp.at("gone.plt"), {1, 1}, "t", "OK"};
  const JournalEntry kept{JournalKind::Sent, tmp.at("kept.plt"), identifyFile(tmp.at("kept.plt")).value(), "t", "OK"};
  for (const JournalEntry* e : {&gone, &kept, &gone}) ASSERT_TRUE(running.append(*e).ok());
  EXPECT_EQ(running.entries(), std::vector<JournalEntry>{kept});
  // The record file is rewritten so that it holds only the surviving line.
  EXPECT_EQ(readFile(tmp.at("running")).value(), formatJournalLine(kept));
}

}  // namespace
}  // namespace plotdesk

namespace plotdesk {
namespace {

TEST(PipelineLinks, PreviewAndCutEndWaitByTransferType) {
  // kA1 + 1 skips the leading slash, giving the page's file name in the form FakePreview logs it.
  const std::string sent = std::string("show ") + (kA1 + 1);
  // Per transfer type: the preview, old-mode, cut-state and cut-end-result settings, then the
  // expected preview calls, the number of cut-end waits and the printed result.
  struct Case {
    int type;
    bool preview, oldMode, cutState, cutEndOk;
    Strings previewCalls;
    int cutEndWaits;
    const char* result;
  } cases[] = {
      {2, false, false, true, true, {}, 0, "OK"},
      {2, true, false, false, true, {sent, "clear"}, 0, "OK"},
      {4, false, false, true, true, {}, 1, "OK"},
      {4, false, false, true, false, {}, 1, "Fail|Machine error"},
      {5, false, false, true, true, {sent, "clear"}, 1, "OK"},
      {5, false, true, true, true, {sent}, 0, "OK"},  // the old-mode IC link keeps its drawing
      {6, true, false, false, true, {"clear"}, 0, "OK"},
      {7, true, false, true, true, {sent}, 0, "OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("Transfer_Type " + std::to_string(c.type));
    Harness h;
    FakePreview preview;
    h.s.transferType = c.type;
    h.s.printPreview = c.preview;
    h.s.oldProgramMode = c.oldMode;
    h.s.icCutState = c.cutState;
    h.links.script = {{true, "", false, false, c.cutEndOk}};
    // Built directly so that the preview sink can be passed in.
    h.pipeline = std::make_unique<Station>(h.loop, h.clock, h.s, StationServices{h.engines, h.links, &preview});
    h.pipeline->addObserver(h.view);
    h.drop("/a.plt");
    ASSERT_TRUE(h.run([&] { return h.pipeline->printedList().size() == 1 && !h.pipeline->printing(); }));
    h.pipeline->shutdown();
    EXPECT_EQ(preview.calls(), c.previewCalls);
    EXPECT_EQ(h.links.cutEndWaits.load(), c.cutEndWaits);
    const Job& record = h.pipeline->printedList().at(0);
    std::string row = record.state == JobState::Sent ? "OK" : "Fail";
    if (row == "Fail") row += "|" + record.message;
    EXPECT_EQ(row, c.result);
    // Each cut-end wait shows exactly one Check Machine Cut status line.
    EXPECT_EQ(h.view.count("print: Check Machine Cut"), c.cutEndWaits);
  }
}

}  // namespace
}  // namespace plotdesk

namespace plotdesk {
namespace {

TEST(PipelineEnablingRules, Table) {
  struct Case {
    bool watcherRows, watcherPaused, printRows, printPaused;
    PipelineEnabling expected;  // folder choice, settings, watcher delete/clear
  } cases[] = {
      {false, false, false, false, {true, true, false}},
      {true, false, false, false, {false, false, false}},
      {true, true, false, false, {true, true, true}},
      {false, false, true, false, {true, false, false}},
      {false, false, true, true, {true, true, false}},
      {true, true, true, true, {true, true, true}},
  };
  // Rows and pauses are set on a fresh station. Unpaused watcher rows disable everything, while
  // unpaused print rows lock only the settings.
  for (const auto& c : cases) {
    Harness h;
    Station& p = h.make();
    if (c.watcherRows) p.watcherList().append(waitingJob("/a.plt", ""));
    if (c.printRows) p.printQueue().append(queuedJob("/b_001.plt", "", ""));
    // Pausing the watcher while it has rows enables its delete and clear.
    if (c.watcherPaused) p.toggleWatcherPause();
    if (c.printPaused) p.togglePrintPause();
    EXPECT_EQ(p.enabling(), c.expected) << c.watcherRows << c.watcherPaused << c.printRows << c.printPaused;
  }
}

}  // namespace
}  // namespace plotdesk
