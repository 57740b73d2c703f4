/*
 * Tests the plot receiver at three levels. judgeReceive and receivedData classify a single
 * receive, and writeReceivedPlot names and writes a finished file. ReceiverRun runs a real
 * PlotReceiver on its own loop thread while the test acts as the sender over loopback. exchange
 * sends each piece as a separate receive and collects the one-byte answers to the start, end and
 * abort markers. Each test then compares what landed in the watch folder. Data pieces are followed
 * by a pause because the receiver judges each receive on its own.
 */
#include "net/plot_receiver.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include <thread>

#include "platform/files.h"
#include "tests/net/net_test_support.h"
#include "tests/support/temp_dir.h"

namespace plotdesk {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// A marker is exactly one of these five-byte receives. The table below shows that 01 01 01 01 00,
// or six zero bytes, count as data instead.
const std::string kStart(5, '\0'), kEnd(5, '\1'), kAbort(5, '\2');

// Every entry, hidden ones too, sorted.
std::vector<std::string> folderFiles(const std::string& folder) {
  // readdir also lists hidden entries, so anything the writer leaves behind is counted. Sorting
  // makes the order match the expected vectors.
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// receivedData keeps only the bytes before the first zero byte. For example, "A\0B" stores "A",
// and six zero bytes store nothing.
TEST(PlotReceiver, JudgesEachReceiveOnItsOwn) {
  struct Case {
    const char* name;
    std::string chunk;
    ReceiveKind kind;
    std::string stored;
  };
  const Case cases[] = {
      {"start", kStart, ReceiveKind::Start, ""},
      {"end", kEnd, ReceiveKind::End, ""},
      {"abort", kAbort, ReceiveKind::Abort, ""},
      {"01 01 01 01 00 is data", std::string("\1\1\1\1\0", 5), ReceiveKind::Data, "\1\1\1\1"},
      {"six zero bytes are data", std::string(6, '\0'), ReceiveKind::Data, ""},
      {"data up to its first zero byte", std::string("A\0B", 3), ReceiveKind::Data, "A"},
      {"plain data", "PU0,0;PD10,10;", ReceiveKind::Data, "PU0,0;PD10,10;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judgeReceive(c.chunk), c.kind);
    if (c.kind == ReceiveKind::Data) {
      EXPECT_EQ(receivedData(c.chunk), c.stored);
    }
  }
}

TEST(PlotReceiver, WritesEachFileUnderAFreshNameOnlyWhenComplete) {
  TempDir dir;
  LocalTime t{2011, 4, 5, 13, 45, 1};
  // All three writes use the same time, so each must take the next free name: the plain time
  // stamp, then _1, then _2.
  for (const char* expected : {"QKNet_TempFile20110405_134501.plt", "QKNet_TempFile20110405_134501_1.plt",
                               "QKNet_TempFile20110405_134501_2.plt"}) {
    auto path = writeReceivedPlot(dir.path(), "PU;", t);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, dir.file(expected));
    EXPECT_EQ(*readFile(*path), "PU;");
  }
  EXPECT_EQ(folderFiles(dir.path()).size(), 3u);  // no temporary file left

  // Writing into a folder that does not exist must fail.
  auto missing = writeReceivedPlot(dir.file("gone"), "PU;", t);
  EXPECT_FALSE(missing);
  // Root ignores the 0555 mode, so this case only runs for other users. The mode is restored
  // afterwards so the TempDir can remove the folder.
  if (::geteuid() != 0) {
    TempDir ro;
    ASSERT_EQ(::chmod(ro.path().c_str(), 0555), 0);
    EXPECT_FALSE(writeReceivedPlot(ro.path(), "PU;", t));
    ::chmod(ro.path().c_str(), 0755);
  }
}

// A receiver on its own loop thread; the test is the sender.
class ReceiverRun {
 public:
  // Port 0 lets the system choose a free port, and the port is read back before the loop thread
  // starts.
  explicit ReceiverRun(const std::string& folder) : receiver_(loop_, realClock()) {
    Status s = receiver_.open("127.0.0.1", 0, folder);
    EXPECT_TRUE(s) << s.error();
    port_ = receiver_.port();
    thread_ = std::jthread([this] { loop_.run(); });
  }
  ~ReceiverRun() {
    // close runs as a posted task on the loop thread, so the receiver is touched only there. quit
    // then lets run() return.
    loop_.post([this] { receiver_.close(); loop_.quit(); });
  }
  int port() const { return port_; }

 private:
  HeadlessEventLoop loop_;
  PlotReceiver receiver_;
  int port_ = 0;
  // Declared last, so it is destroyed first. Its join waits for the posted quit before the
  // receiver and the loop are destroyed.
  std::jthread thread_;
};

// Sends each piece as its own receive and collects the one-byte answers.
std::string exchange(int fd, const std::vector<std::string>& pieces) {
  std::string answers;
  for (const std::string& p : pieces) {
    EXPECT_TRUE(test::sendAll(fd, p));
    // Only markers get an answer. A missing byte within the socket's 5 s receive limit is recorded
    // as 'x'.
    if (p == kStart || p == kEnd || p == kAbort) {
      int b = test::receiveByte(fd);
      answers += b < 0 ? 'x' : static_cast<char>('0' + b);
    } else {
      std::this_thread::sleep_for(30ms);  // keep the pieces apart
    }
  }
  return answers;
}

// Start and end each answer 1. An end with no start answers 0 and writes nothing. A zero byte cuts
// its piece, so "junk" is lost and the file holds "PU;PD;".
TEST(PlotReceiver, AnswersMarkersAndWritesTheFrameIntoTheWatchFolder) {
  std::string plot;
  for (int i = 0; plot.size() < 3000; ++i) plot += "PU" + std::to_string(i) + ",0;PD1,1;";
  // Exactly 3000 bytes, so the pieces of 1000, 1024 and the remaining 976 bytes rebuild the plot.
  plot.resize(3000);
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string answers;  // '1' for 0x01, '0' for 0x00
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"start, 3000 bytes in pieces, end", {kStart, plot.substr(0, 1000), plot.substr(1000, 1024), plot.substr(2024), kEnd},
       "11", {plot}},
      {"end right after connecting", {kEnd}, "0", {}},
      {"abort empties the buffer", {kStart, "PU;", kAbort}, "11", {}},
      {"zero byte ends a piece's data", {kStart, std::string("PU;\0junk", 8), "PD;", kEnd}, "11", {"PU;PD;"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    {
      ReceiverRun run(dir.path());
      UniqueFd fd = test::connectLoopback(run.port());
      ASSERT_TRUE(fd);
      EXPECT_EQ(exchange(fd.get(), c.pieces), c.answers);
      EXPECT_EQ(test::receiveByte(fd.get()), -1);  // shut down after end or abort
    }
    auto files = folderFiles(dir.path());
    ASSERT_EQ(files.size(), c.files.size());
    for (size_t i = 0; i < files.size(); ++i) {
      // Only the prefix is checked, because the rest of the name comes from the clock.
      EXPECT_EQ(files[i].rfind("QKNet_TempFile", 0), 0u) << files[i];
      EXPECT_EQ(*readFile(dir.file(files[i])), c.files[i]);
    }
  }
}

// A second connection closes the first sender and drops its "OLD;" data. The second sender never
// sends a start, so its only answer is the 1 for its end, and the file holds just "NEW;".
TEST(PlotReceiver, ANewSenderReplacesThePreviousOneAndItsData) {
  TempDir dir;
  ReceiverRun run(dir.path());
  UniqueFd first = test::connectLoopback(run.port());
  ASSERT_TRUE(first);
  EXPECT_EQ(exchange(first.get(), {kStart, "OLD;"}), "1");
  UniqueFd second = test::connectLoopback(run.port());
  ASSERT_TRUE(second);
  EXPECT_EQ(test::receiveByte(first.get()), -1);  // closed, not abandoned
  EXPECT_EQ(exchange(second.get(), {"NEW;", kEnd}), "1");
  auto files = folderFiles(dir.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(*readFile(dir.file(files[0])), "NEW;");
}

}  // namespace
}  // namespace plotdesk
