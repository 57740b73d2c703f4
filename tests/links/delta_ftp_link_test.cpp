// The Delta and FTP link libraries and their links, against real folders and
// a real FTP server on loopback.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "links/delta_link.h"
#include "links/delta_print.h"
#include "links/ftp_link.h"
#include "links/ftp_print.h"
#include "links/link_registry.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"
#include "tools/machine_sim/machine_sim.h"

// environ is passed to posix_spawnp so the server inherits the test's environment.
extern char** environ;

namespace plotdesk {
namespace {

using test::TempDir;

std::string bytesOf(size_t n) {
  std::string s(n, '\0');
  // The pattern mixes i and i/7 and includes zero bytes, so truncation or text-mode conversion
  // would change the content.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);  // binary, zero bytes too
  return s;
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The read-only case is skipped under root, because root can write into a 0555 folder.
bool readOnlyFoldersHold() { return ::geteuid() != 0; }  // root writes anywhere

TEST(DeltaLink, CopiesIntoTheFolderWholeOrNotAtAll) {
  TempDir dir;
  const std::string src = dir.file("job.plt");
  const std::string plot = bytesOf(100000);
  writeBytes(src, plot);
  ASSERT_EQ(::mkdir(dir.file("delta").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("locked").c_str(), 0555), 0);
  struct Case {
    const char* name;
    std::string folder;
    bool delivered;
    std::string messagePart;  // of the link's message
    bool skipAsRoot;
  };
  // A folder value of "0" is treated like an empty one. Both cases expect the message to name the
  // DeltaDir key.
  const Case cases[] = {
      {"into a folder", dir.file("delta"), true, "", false},
      {"folder with a trailing slash", dir.file("delta") + "/", true, "", false},
      {"missing folder", dir.file("gone"), false, "", false},
      {"read-only folder", dir.file("locked"), false, "", true},
      {"unset key reads 0", "0", false, "DeltaDir", false},
      {"empty key", "", false, "DeltaDir", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.skipAsRoot && !readOnlyFoldersHold()) continue;
    // The delivered file is deleted before each delivering case, so a copy from an earlier case
    // cannot make it pass.
    if (c.delivered) (void)deleteFile(dir.file("delta/job.plt"));
    NullLinkOwner owner;
    LinkContext context;
    context.settings.delta.folder = c.folder;
    auto link = makeMachineLink(kTransferDelta, owner, src, static_cast<long long>(plot.size()), context);
    SendResult r = link->transfer();
    EXPECT_EQ(r.ok(), c.delivered);
    if (c.messagePart.empty()) {
      EXPECT_EQ(r.message, "");
    } else {
      EXPECT_NE(r.message.find(c.messagePart), std::string::npos) << r.message;
    }
    if (c.delivered) {
      EXPECT_EQ(*readFile(dir.file("delta/job.plt")), plot);
    }
  }
  // Only delivered files are left in the folders: no temporary copies.
  EXPECT_EQ(scanFolder(dir.file("delta"), false)->size(), 1u);
  EXPECT_EQ(scanFolder(dir.file("locked"), false)->size(), 0u);
  QKDelta_Print print;
  // CopyFileToPath returns 0 when the source file does not exist.
  EXPECT_EQ(print.CopyFileToPath(dir.file("missing.plt"), dir.file("delta")), 0);
  ::chmod(dir.file("locked").c_str(), 0755);
}

// The system's python3 first: a private python3 earlier in PATH may lack the package.
std::string ftpPython() {
  // The first interpreter that can import pyftpdlib wins; an empty string means neither can, and
  // the FTP tests skip.
  for (const char* python : {"/usr/bin/python3", "python3"}) {
    std::string probe = std::string(python) + " -c 'import pyftpdlib' >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return python;
  }
  return {};
}

bool haveFtpServer() { return !ftpPython().empty(); }

// The test's own FTP server process on 127.0.0.1 and a free port.
class FtpServer {
 public:
  // The server script prints its port on stdout, which is redirected into a pipe. If the pipe
  // cannot be created, port stays 0 and the caller's ASSERT_GT stops the case.
  FtpServer(const std::string& root, const std::string& mode) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the pipe's write end becomes stdout and its read end is closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string script = std::string(PLOTDESK_TEST_SOURCE_DIR) + "/tests/links/ftp_test_server.py";
    const std::string python = ftpPython();
    std::vector<std::string> args{python, script, root, "cutter", "secret", mode};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    FILE* f = ::fdopen(out[0], "r");
    // fscanf blocks until the server prints its port or closes stdout; anything but a number
    // leaves port 0.
    if (f && std::fscanf(f, "%d", &port_) != 1) port_ = 0;
    if (f) std::fclose(f);
  }
  // The server is terminated and reaped, so each case's server is gone before the next one starts.
  ~FtpServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST(FtpLibrary, UploadsUnderTheFilesNameOrLeavesNothingThere) {
  if (!haveFtpServer()) GTEST_SKIP() << "python3-pyftpdlib is not installed (scripts/bootstrap installs it)";
  TempDir local;
  const std::string plot = bytesOf(1 << 20);
  // The space in the name checks that the file arrives under exactly the same name.
  const std::string src = local.file("cut job.plt");
  writeBytes(src, plot);
  struct Case {
    const char* name;
    const char* mode;
    const char* password;
    const char* remoteDir;
    bool uploaded;
  };
  const Case cases[] = {
      {"1 MB arrives byte-identical", "normal", "secret", "", true},
      {"into a remote folder", "normal", "secret", "in/box", true},
      {"wrong password", "normal", "wrong", "", false},
      {"refused data connection", "refuse-data", "secret", "", false},
      {"server disappears mid-upload", "die-mid-upload", "secret", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    // A fresh root with in/box is made for every case before its server starts.
    ASSERT_TRUE(createFolder(root.file("in/box")));
    FtpServer server(root.path(), c.mode);
    ASSERT_GT(server.port(), 0);
    QKFtp_Print ftp;
    ftp.SetAccount(server.port(), "cutter", c.password, c.remoteDir);
    ftp.SetTimeLimits(5, 5);
    EXPECT_EQ(ftp.FTP_TransFile(src, "127.0.0.1"), c.uploaded);
    // The expected landing path is the remote folder under the root, or the root itself when no
    // folder is given.
    const std::string landed = joinPath(c.remoteDir[0] ? root.file(c.remoteDir) : root.path(), "cut job.plt");
    if (c.uploaded) {
      EXPECT_EQ(*readFile(landed), plot);
      EXPECT_EQ(scanFolder(root.path(), true)->size(), 3u);  // in, in/box and the file: nothing else
    } else {
      EXPECT_FALSE(fileExists(landed));
    }
  }
}

TEST(FtpLink, AsksTheMachineFirstAndTellsItTheFileIsOver) {
  if (!haveFtpServer()) GTEST_SKIP() << "python3-pyftpdlib is not installed (scripts/bootstrap installs it)";
  TempDir local, root;
  const std::string src = local.file("job.plt");
  writeBytes(src, "PU0,0;PD100,100;");
  FtpServer server(root.path(), "normal");
  ASSERT_GT(server.port(), 0);
  MachineSimulator machine(MachineSimOptions{});
  ASSERT_TRUE(machine.start());
  FakeClock clock;
  LinkContext context;
  context.clock = &clock;
  context.settings.tcp.address = "127.0.0.1";
  context.settings.tcp.port = machine.port();
  context.settings.tcp.timeLimitMs = 2000;
  // The FTP settings use the same account the server script was started with.
  context.settings.ftp = {server.port(), "cutter", "secret", ""};

  NullLinkOwner owner;
  // 16 is the byte length of "PU0,0;PD100,100;".
  SendResult sent = makeMachineLink(kTransferFtp, owner, src, 16, context)->transfer();
  EXPECT_TRUE(sent.ok()) << sent.message;
  EXPECT_EQ(*readFile(root.file("job.plt")), "PU0,0;PD100,100;");
  // Exactly one state query shows the link asked the machine before uploading.
  EXPECT_EQ(machine.stateQueries(), 1);

  // A machine that cannot be reached: nothing is uploaded.
  machine.stop();
  (void)deleteFile(root.file("job.plt"));
  // With the machine simulator stopped, the link must refuse the upload, leaving no file on the
  // server.
  SendResult refused = makeMachineLink(kTransferFtp, owner, src, 16, context)->transfer();
  EXPECT_FALSE(refused.ok());
  EXPECT_FALSE(fileExists(root.file("job.plt")));
}

}  // namespace
}  // namespace plotdesk
