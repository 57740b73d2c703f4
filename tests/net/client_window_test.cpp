/*
 * Drives a ClientWindow through a recording view and a headless event loop. Opening shows the
 * default server address. The Link command connects to a local listener, which answers with a
 * status record, and the window spreads that record over the view's fields and lists and saves the
 * address it linked to in the settings store. Bad ports, bad addresses and closed ports must each
 * end in an error message with the window back to unlinked. A console view is also checked to
 * print each change once.
 */
#include "net/client_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "config/settings_store.h"
#include "net/status_server.h"
#include "platform/tcp_listener.h"
#include "tests/support/temp_dir.h"

namespace plotdesk {
namespace {

using namespace std::chrono_literals;
using namespace client_ids;

// Keeps the last value set for each control id. text() returns "" for ids never set, and
// showMessage records "caption: text".
class RecordingView final : public ClientWindowView {
 public:
  void setText(int id, const std::string& t) override { texts[id] = t; }
  std::string text(int id) const override { return texts.count(id) ? texts.at(id) : ""; }
  void setEnabled(int id, bool e) override { enabled[id] = e; }
  void setRows(int id, const std::vector<std::string>& r) override { rows[id] = r; }
  void showMessage(const std::string& t, const std::string& c) override { messages.push_back(c + ": " + t); }
  std::map<int, std::string> texts;
  std::map<int, bool> enabled;
  std::map<int, std::vector<std::string>> rows;
  std::vector<std::string> messages;
};

class ClientWindowTest : public ::testing::Test {
 protected:
  // Pumps the loop up to 500 times at 10 ms each, about five seconds, until `done` holds, then
  // returns the final check.
  template <typename F>
  bool runUntil(F done) {
    for (int i = 0; i < 500 && !done(); ++i) loop.runOnce(10ms);
    return done();
  }
  test::TempDir home;
  HeadlessEventLoop loop;
  RecordingView view;
  // Declared last, as members are built in declaration order, so the loop, view and home it takes
  // already exist.
  ClientWindow window{loop, home.slash(), view};
};

TEST_F(ClientWindowTest, LinkShowsTheServersTextAndStoresTheAddress) {
  TcpListener server(loop);
  std::vector<std::unique_ptr<TcpConnection>> clients;
  // Port 0 lets the system choose a free port, read back through server.port().
  ASSERT_TRUE(server.listen("127.0.0.1", 0, [&](std::unique_ptr<TcpConnection> c) {
    c->start(nullptr, nullptr);
    // Split over two sends: shown whole.
    c->send("</srv/in|a.plt*b.plt*a.plt is Dis");
    c->send("posing|q_001.plt*>");
    // Kept alive so the server side stays connected for the rest of the test.
    clients.push_back(std::move(c));
  }));
  window.open();
  // A fresh home holds no stored address, so open() shows these defaults.
  EXPECT_EQ(view.texts[kServerIp], "192.168.1.100");
  EXPECT_EQ(view.texts[kServerPort], "70");
  EXPECT_TRUE(view.enabled[kLink]);
  EXPECT_FALSE(view.enabled[kUnLink]);

  view.texts[kServerIp] = "127.0.0.1";
  view.texts[kServerPort] = std::to_string(server.port());
  window.onCommand(kLink);
  EXPECT_FALSE(view.enabled[kLink]);
  EXPECT_FALSE(view.enabled[kServerIp]);
  EXPECT_TRUE(view.enabled[kUnLink]);
  // The queue list is the last field, so once it is filled the whole record has been applied.
  ASSERT_TRUE(runUntil([&] { return !view.rows[kQueueList].empty(); }));
  EXPECT_EQ(view.texts[kWatchDir], "/srv/in");
  EXPECT_EQ(view.rows[kDisposeList], (std::vector<std::string>{"a.plt", "b.plt"}));
  EXPECT_EQ(view.texts[kDisposeStatus], "a.plt is Disposing");
  EXPECT_EQ(view.texts[kPrintStatus], "");
  // A new store on the same home reads the address that the link saved.
  SettingsStore store(home.slash());
  EXPECT_EQ(store.Net_ServerIP(), "127.0.0.1");
  EXPECT_EQ(store.Net_ServerPort(), server.port());

  window.onCommand(kUnLink);
  EXPECT_EQ(window.state(), StatusClient::State::Unlinked);
  EXPECT_TRUE(view.enabled[kLink]);
  EXPECT_TRUE(view.messages.empty());
}

TEST_F(ClientWindowTest, LinkFailuresSayTheLinkFailed) {
  window.open();
  struct Case {
    const char* name;
    std::string ip, port;
  };
  TcpListener closed(loop);
  // Binding and then closing gives a port where nobody listens.
  ASSERT_TRUE(closed.listen("127.0.0.1", 0, nullptr));
  const std::string nobody = std::to_string(closed.port());
  closed.close();
  const Case cases[] = {
      {"port out of range", "127.0.0.1", "70000"},
      {"not an address", "a b", "70"},
      {"nobody listens", "127.0.0.1", nobody},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.messages.clear();
    view.texts[kServerIp] = c.ip;
    view.texts[kServerPort] = c.port;
    window.onCommand(kLink);
    ASSERT_TRUE(runUntil([&] { return !view.messages.empty(); }));
    // rfind with position 0 is a prefix test: the message must begin with this text.
    EXPECT_EQ(view.messages[0].rfind("Error: Error: Link Server fail!", 0), 0u) << view.messages[0];
    EXPECT_EQ(window.state(), StatusClient::State::Unlinked);
    EXPECT_TRUE(view.enabled[kLink]);
  }
}

// A repeated identical setRows prints nothing new, and an emptied list prints "(none)". That
// leaves exactly three lines.
TEST(ConsoleClientView, PrintsEachChangeOnce) {
  std::ostringstream out;
  FakeClock clock;
  ConsoleClientView view(out, clock);
  view.setRows(kDisposeList, {"a.plt"});
  view.setRows(kDisposeList, {"a.plt"});
  view.setText(kDisposeStatus, "a.plt is Disposing");
  view.setRows(kDisposeList, {});
  const std::string text = out.str();
  EXPECT_NE(text.find("Dispose File: a.plt\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Dispose status: a.plt is Disposing\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Dispose File: (none)\n"), std::string::npos) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

}  // namespace
}  // namespace plotdesk
