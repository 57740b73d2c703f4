/*
 * Exercises the station's two factories directly. EngineDisposeFactory disposes a job into an
 * output folder and converts file codes, and MachineLinkFactory builds a link that transfers to a
 * MachineSimulator on loopback. The Owner double gives the link its stop token and records
 * progress. Requesting a stop through Owner is how the cut-end wait is cancelled. SetUp writes the
 * loopback address, the file type and a small job.plt into the temp home before each test.
 */
#include "app/station_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "config/settings_store.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "tools/machine_sim/machine_sim.h"

namespace plotdesk {
namespace {

// stop is the stop_source behind stopToken(), and last keeps the most recent progress value the
// link reported.
class Owner final : public LinkOwner {
 public:
  std::stop_token stopToken() const override { return stop.get_token(); }
  void setProgress(int p) override { last = p; }
  std::stop_source stop;
  std::atomic<int> last{0};
};

class StationServices : public ::testing::Test {
 protected:
  void SetUp() override {
    SettingsStore store(home.path());
    ASSERT_TRUE(store.set_Ethernet_IP("127.0.0.1"));
    ASSERT_TRUE(store.set_File_Type(5));
    ASSERT_TRUE(writeFileAtomic(home.file("job.plt"), "IN;SP1;PU0,0;PD100,100;PU;"));
  }
  test::TempDir home;
  FakeClock clock;
};

TEST_F(StationServices, EngineAndLinkServeThePipeline) {
  MachineSimulator sim({});
  ASSERT_TRUE(sim.start());
  ASSERT_TRUE(SettingsStore(home.path()).set_Ethernet_Port(sim.port()));

  EngineDisposeFactory engines(home.slash());
  struct Collect final : DisposeOwner {
    void setProgress(int) override {}
    void addOutput(std::string item) override { items.push_back(item); }
    bool stopRequested() const override { return false; }
    std::vector<std::string> items;
  } collect;
  ASSERT_TRUE(createFolder(home.file("out")));
  // Engine 1 disposes job.plt into out with a fixed timestamp, and the only item reported starts
  // with the output path followed by ";".
  ASSERT_TRUE(engines.create(1)->dispose({home.file("job.plt"), home.file("out"), "20110405_134501"}, collect));
  ASSERT_EQ(collect.items.size(), 1u);
  EXPECT_EQ(collect.items[0].rfind(home.file("out/job_20110405_134501_001.plt;"), 0), 0u);
  EXPECT_TRUE(engines.convertFileCode(home.file("job.plt")));

  MachineLinkFactory links(home.slash(), clock);
  Owner owner;
  // Transfer type 0 gives no link at all, while type 4 gives a link to the simulator's port set
  // above.
  EXPECT_EQ(links.create({0, home.file("job.plt"), 0}, owner), nullptr);  // no link: empty cause
  auto link = links.create({4, home.file("job.plt"), 26}, owner);
  ASSERT_TRUE(link);
  SendResult sent = link->transfer();
  EXPECT_TRUE(sent.ok()) << sent.message;
  ASSERT_EQ(sim.jobs().size(), 1u);
}

// The wait ends as cancelled; the print worker then keeps the send as done.
TEST_F(StationServices, PausingEndsTheCutEndWait) {
  MachineSimOptions options;
  options.cuttingTime = std::chrono::hours(1);
  MachineSimulator sim(options);
  ASSERT_TRUE(sim.start());
  ASSERT_TRUE(SettingsStore(home.path()).set_Ethernet_Port(sim.port()));
  MachineLinkFactory links(home.slash(), clock);
  Owner owner;
  auto link = links.create({4, home.file("job.plt"), 26}, owner);
  ASSERT_TRUE(link->transfer());
  // After 200 ms this thread requests a stop through the owner, which ends the one-hour cut wait
  // as Cancelled. The jthread joins when the test ends.
  std::jthread pause([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    owner.stop.request_stop();
  });
  EXPECT_EQ(link->waitForCutEnd([](const std::string&) {}).outcome, SendOutcome::Cancelled);
  EXPECT_GT(sim.stateQueries(), 0);
}

}  // namespace
}  // namespace plotdesk
