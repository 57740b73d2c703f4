// plotdesk-controller's send and load commands against the simulator: what
// the files hold arrives; broken COFF files are refused without a crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "platform/crc.h"
#include "platform/files.h"
#include "tests/Controller/coff_builder.h"
#include "tests/support/temp_dir.h"
#include "tools/controller_sim/controller_sim.h"

namespace plotdesk::controller::test {
namespace {

using plotdesk::test::TempDir;

class HostLoadTest : public ::testing::Test {
 protected:
  // Each test gets a fresh simulator on a TCP port chosen at start.
  void SetUp() override {
    ControllerSimOptions options;
    options.remotePort = 0;
    sim = std::make_unique<ControllerSimulator>(options);
    ASSERT_TRUE(sim->startTcp().ok());
  }
  void TearDown() override { sim->stop(); }
  // Writes the file into the temporary folder and returns its full path.
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(writeFileAtomic(path, bytes).ok());
    return path;
  }
  // Runs the host program in `folder` with `commands`; its stderr lands in `err`.
  // `environment`: more NAME=VALUE words before the program.
  int host(const std::string& commands, std::string* err = nullptr, const std::string& environment = "") {
    // The host runs in the temporary folder, so relative names such as "prog.bas" resolve there.
    // Its output goes to files. The result is the exit code, or -1 if it did not exit normally.
    const std::string errFile = dir.file("host.err");
    const std::string line = "cd '" + dir.path() + "' && PLOTDESK_LOOPBACK_ONLY=1 " + environment + " '" PLOTDESK_CONTROLLER_HOST
                             "' open tcp 127.0.0.1:" + std::to_string(sim->port()) + " " + commands + " >'" +
                             dir.file("host.out") + "' 2>'" + errFile + "'";
    const int status = std::system(line.c_str());
    if (err) {
      Result<std::string> text = readFile(errFile);
      *err = text ? *text : std::string();
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TempDir dir;
  std::unique_ptr<ControllerSimulator> sim;
};

TEST_F(HostLoadTest, SendAndProgramLoadsStoreWhatTheFilesHold) {
  std::string bytes;
  // i * 31 % 256 with an odd multiplier steps through all 256 byte values, so the 70000 bytes hold
  // every value many times.
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 31 % 256);
  const std::string file = write("part.plt", bytes);
  EXPECT_EQ(host("send '" + file + "'"), 0);
  EXPECT_TRUE(sim->store().downloads["part.plt"] == bytes);

  write("prog.bas", "PRINT 1\nPRINT 2\n");
  std::string err;
  EXPECT_EQ(host("load-program prog.bas", &err), 0) << err;
  // Line ends are not stored: "PRINT 1\nPRINT 2\n" becomes "PRINT 1PRINT 2".
  EXPECT_EQ(sim->store().programs["prog"], "PRINT 1PRINT 2");
  EXPECT_NE(err.find("prog.bas\n"), std::string::npos) << err;

  write("MAIN.bas", "A=1\n");
  write("TOOL.gco", "G1 X1\nG1 Y1\n");
  // Both programs named in the project are stored under their names, each with its line ends
  // removed.
  write("job.prj", "[Programs]\nProgram00=MAIN\nProgram01=TOOL\n[ProgramType]\nTOOL=2\n");
  EXPECT_EQ(host("load-project job.prj", &err), 0) << err;
  const SimStore store = sim->store();
  EXPECT_EQ(store.programs.at("MAIN"), "A=1");
  EXPECT_EQ(store.programs.at("TOOL"), "G1 X1G1 Y1");
}

// load-project answers the controller's PROJECT_KEY with --key, or with the
// key in the environment.
TEST_F(HostLoadTest, ProjectKeyFromTheCommandLine) {
  // The key the simulator expects for this test. Each row below runs the host against it.
  ControllerSimOptions options;
  options.remotePort = 0;
  options.projectKey = "open sesame";
  write("SECRET.enc", "E1!x9\nE2#y8\n");
  write("MAIN.bas", "A=1\n");
  write("job.prj", "[Programs]\nProgram00=SECRET\nProgram01=MAIN\n[ProgramType]\nSECRET=1\n");
  // A scenario: host arguments, extra environment words, expected exit code, whether SECRET gets
  // stored, and a message expected on stderr.
  struct Row {
    const char* name;
    std::string command, environment;
    int exit;
    bool stored;
    const char* message;  // on stderr; "" none of the library's
  } rows[] = {
      {"right key", "load-project --key 'open sesame' job.prj", "", 0, true, ""},
      {"key in the environment", "load-project job.prj", "PLOTDESK_CONTROLLER_PROJECT_KEY='open sesame'", 0, true, ""},
      {"--key wins", "load-project --key 'open sesame' job.prj", "PLOTDESK_CONTROLLER_PROJECT_KEY=nope", 0, true, ""},
      {"wrong key", "load-project --key 'open sesam' job.prj", "", 1, false, "Error setting project key"},
      {"no key given", "load-project job.prj", "", 1, false, ""},
      {"empty key", "load-project --key '' job.prj", "", 2, false, "the project key must be one line"},
      {"no file after the key", "load-project --key x", "", 2, false, "bad command"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Restarting the simulator per row means store contents come from this row alone.
    sim->stop();  // a new controller for each case, with nothing stored
    sim = std::make_unique<ControllerSimulator>(options);
    ASSERT_TRUE(sim->startTcp().ok());
    std::string err;
    EXPECT_EQ(host(r.command, &err, r.environment), r.exit) << err;
    const SimStore store = sim->store();
    EXPECT_EQ(store.programs.count("SECRET") == 1, r.stored);
    if (r.stored) {
      EXPECT_EQ(store.programs.at("SECRET"), "E1!x9E2#y8");
      EXPECT_EQ(store.programs.at("MAIN"), "A=1");
    }
    if (*r.message) {
      EXPECT_NE(err.find(r.message), std::string::npos) << err;
    } else {
      // With no expected message, stderr must not contain the library's error prefix at all.
      EXPECT_EQ(err.find("plotdesk controller: "), std::string::npos) << err;
    }
  }
}

TEST_F(HostLoadTest, SystemLoadStoresTheSectionsAndRefusesBrokenFiles) {
  std::vector<uint32_t> words(300);
  // A multiplier pattern, so neighbouring words differ and a shifted or dropped word shows.
  for (uint32_t i = 0; i < words.size(); ++i) words[i] = 0x9E3779B9u * (i + 1);
  // Two sections at different addresses. The load must store each one's words under its address
  // and mark the load ended.
  const std::string image = buildCoff({{".text", 0x809800, words}, {".cinit", 0x80A000, {5, 6, 7}}});
  write("sys.out", image);
  std::string err;
  EXPECT_EQ(host("load-system sys.out", &err), 0);
  const SimStore store = sim->store();
  EXPECT_EQ(store.sections.at(0x809800), words);
  EXPECT_EQ(store.sections.at(0x80A000), (std::vector<uint32_t>{5, 6, 7}));
  EXPECT_TRUE(store.systemLoadEnded);
  // The timing line printed on success; only its start is fixed.
  EXPECT_NE(err.find("Done [duration = 00:00:00:0"), std::string::npos) << err;

  // Fixed seed, so every run gets the same noise.
  std::mt19937 random(13);
  std::string noise(5000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  noise[0] = '\x93';  // the right magic, then random headers
  noise[1] = 0;
  for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"truncated.out", image.substr(0, 500)},
                                    {"noise.out", noise}}) {
    SCOPED_TRACE(name);
    write(name, bytes);
    // The host still exits 0 for a broken file; the refusal shows only as an error message naming
    // the file.
    EXPECT_EQ(host("load-system " + name, &err), 0);
    EXPECT_NE(err.find("Error loading COFF file " + name), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace plotdesk::controller::test
