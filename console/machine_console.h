#pragma once
// What the three consoles of Control mode share: manual machine functions
// over the command link (reset, origin, pump, clean, jogging), status texts,
// lamps, button and menu enabling, keys, the server on Net_Port and printing
// a file through a machine link.
//
// Toolkit-free: a ConsoleView shows it (Qt widgets, timestamped console
// lines, or a recording fake). Everything runs on the loop thread except
// where a member says otherwise.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "console/command_link.h"
#include "links/machine_link.h"
#include "platform/event_loop.h"
#include "platform/result.h"

namespace plotdesk {
class SettingsReader;
}

namespace plotdesk::console {

// Chosen by ControlMacType: 1 host, 2 label, anything else the job console.
enum class ConsoleKind { Job, Host, Label };
ConsoleKind consoleKindFor(int controlMacType);
// "Control Mac" window caption of each console.
std::string consoleCaption(ConsoleKind kind);

// The caption's version: " - Ver:<1.0.0> [05/04/2011  13:45:01]", the
// program file's time in brackets when known.
std::string versionCaption(int major, int minor, int patch, const std::optional<LocalTime>& fileTime);
// The running program file's modification time.
std::optional<LocalTime> programFileTime();

// Status codes shown in status part 1 (0 shows the text passed with it).
enum StatusCode : int {
  kStatusText = 0,
  kStatusCommandUnknown = 1,
  kStatusConnecting = 2,
  kStatusConnected = 3,
  kStatusConnectFail = 4,
  kStatusResetFail = 5,
  kStatusPumpStateFail = 6,
  kStatusPumpOpenFail = 7,
  kStatusPumpCloseFail = 8,
  kStatusMoveFail = 9,
  kStatusReadXFail = 10,
  kStatusReadYFail = 11,
  kStatusCutting = 20,
  kStatusPrintOk = 26,
  kStatusCleanFail = 30,
};
// The text of a status code; "" for 0 and unknown codes.
std::string statusText(int code);

enum class ConsoleButton {
  Reset, Pump, XPlus, XMinus, YPlus, YMinus, Origin, Clean,
  // job console
  Print, Add, Modify, Delete, Clear, Up, Down,
  // label console
  Pause, Stop, Step,
};
enum class ConsoleMenu { OpenServer, CloseServer, LinkMachine, UnlinkMachine };
// Server: "Plc:" (job console) or "SW:" (host, label); Machine: "Mac:".
enum class Lamp { Server, Machine };
enum class JogDirection { None, XPlus, XMinus, YPlus, YMinus };
enum class ConsoleKey { Up, Down, Left, Right, F1, F3, F4, F5, Enter, Escape, Other };

class ConsoleView {
 public:
  virtual ~ConsoleView() = default;
  // Part 0 "Import:", part 1 console messages; the label console uses 2 and 3.
  virtual void showStatus(int part, const std::string& text) = 0;
  virtual void setLamp(Lamp lamp, bool on) = 0;
  virtual void setButtonEnabled(ConsoleButton button, bool enabled) = 0;
  virtual void setMenuEnabled(ConsoleMenu menu, bool enabled) = 0;
  virtual void setProgress(int /*percent*/) {}
  virtual void setCaption(const std::string& /*caption*/) {}
};

// The console's settings, read at start and after the settings dialog.
struct ConsoleSettings {
  int controlMacType = 0;
  std::string ethernetIp = "192.168.1.100";
  int ethernetPort = 23;
  int transferType = 4;
  int transferDelay = 5;
  int netPort = 70;
  double pageWidth = 1500;
  double pageLength = 1200;
  bool autoMinShow = false;
  std::string watcherDir;
  std::string deltaDir;
  std::string programFolder;  // with trailing '/'
};
ConsoleSettings readConsoleSettings(const SettingsReader& store);

// What listens on Net_Port: the PLC register server of the job console, the
// host command server of the others. Loop thread only.
class ConsoleServer {
 public:
  virtual ~ConsoleServer() = default;
  // Opens the listening socket; the error is the operator's text.
  virtual Status open(int port) = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  virtual bool hasClients() const = 0;
  // Told whenever a client comes or goes (the server lamp follows it).
  void onClientsChanged(std::function<void()> fn) { clientsChanged_ = std::move(fn); }

 protected:
  void notifyClientsChanged() {
    if (clientsChanged_) clientsChanged_();
  }

 private:
  std::function<void()> clientsChanged_;
};

// A result with its outcome and message.
SendResult makeSendResult(SendOutcome outcome, std::string message);

// Sends one file through the link of a transfer type; runs on a worker thread.
using FileSender = std::function<SendResult(const std::string& path, int transferType, LinkOwner& owner)>;
// The real sender: the link registry's link for the type, built with the
// context `context()` gives for this one send.
FileSender registrySender(std::function<LinkContext()> context);
// "Error: Connect machine fail!" for the three connect failures, else the
// link's own message.
std::string printFailureText(const SendResult& result);

class MachineConsole {
 public:
  MachineConsole(ConsoleKind kind, EventLoop& loop, CommandLink& link, LoopWaiter& waiter, ConsoleView& view);
  virtual ~MachineConsole();
  MachineConsole(const MachineConsole&) = delete;
  MachineConsole& operator=(const MachineConsole&) = delete;

  ConsoleKind kind() const { return kind_; }
  CommandLink& link() { return link_; }
  LoopWaiter& waiter() { return waiter_; }
  ConsoleView& view() { return view_; }
  EventLoop& loop() { return loop_; }

  void applySettings(const ConsoleSettings& settings);
  const ConsoleSettings& settings() const { return settings_; }
  void setSender(FileSender sender) { sender_ = std::move(sender); }
  // The server on Net_Port (set before start()).
  void setServer(std::unique_ptr<ConsoleServer> server);
  ConsoleServer* server() { return server_.get(); }

  // Lamps red, buttons off, connect, onStart(), open the server.
  void start(const std::string& versionSuffix = {});
  // Closing: every wait gives up; disconnects and closes the server.
  void close();
  bool closing() const { return waiter_.closing(); }

  // Menus.
  bool linkMachine();
  void unlinkMachine();
  bool openServer();
  void closeServer();

  // Manual functions; each shows its failure status, or clears part 1.
  bool reset();
  bool origin();
  bool togglePump();
  bool clean();
  // Jogging: a press starts, the release of the held direction stops.
  bool startJog(JogDirection direction);
  void stopJog();
  JogDirection jogDirection() const { return jog_; }
  // A release the window may never see (focus moved, window deactivated or
  // hidden) stops the jog.
  void focusLost();
  // True when the key is the console's (arrow and function keys; Enter and
  // Escape are swallowed). Auto-repeated presses are ignored.
  bool keyDown(ConsoleKey key, bool autoRepeat = false);
  bool keyUp(ConsoleKey key, bool autoRepeat = false);
  // The button a view clicked; the console knows what it does.
  virtual void clicked(ConsoleButton button);

  // Status part 1: a code's text, or the text with code 0. Any thread.
  void showStatus(int code, const std::string& text = {});
  void showMessage(const std::string& text) { showStatus(kStatusText, text); }

  // Printing. busy: a print is running; any thread reads it.
  bool busy() const { return busy_; }
  void requestCancel() { cancel_ = true; }
  // Sends `path` on the loop thread while the loop keeps running (host and
  // label consoles): busy, "Cutting... ...", the machine connection handed
  // over for Transfer_Type 4, the send, "Printed." or the failure text.
  // Nothing when busy ("Error: The machine is busy, please wait.").
  std::optional<SendResult> printFileNow(const std::string& path);
  // The host and label consoles' file named by the host, from Watcher_Dir.
  std::optional<SendResult> printNamedFile(const std::string& name);
  // The steps of printFileNow for consoles that do more before clearing busy:
  // beginPrint() is false (showing "busy") when a print already runs;
  // sendNow() shows "Printed." or the failure; endPrint() clears busy.
  bool beginPrint();
  SendResult sendNow(const std::string& path);
  void endPrint();

  // Last values read back.
  std::optional<double> lastX() const { return x_; }
  std::optional<double> lastY() const { return y_; }
  std::optional<double> readPositionX();
  std::optional<double> readPositionY();

  void updateControls();
  bool buttonEnabled(ConsoleButton button) const;
  // Marks a button and tells the view.
  void setButton(ConsoleButton button, bool enabled);

 protected:
  // Hooks for the consoles built on this core.
  virtual void onStart() {}
  virtual void onClose() {}
  // Buttons only this console has; called after the machine buttons are set.
  virtual void updateOwnButtons(bool /*machineEnabled*/) {}

  const FileSender& sender() const { return sender_; }
  // Runs `task` on the loop thread unless the console is gone by then.
  void postToLoop(std::function<void()> task);
  std::atomic<bool>& cancelFlag() { return cancel_; }
  // Shows a failed manual function: the held link's message or `code`.
  void showFailure(int code);
  // Sends a line; with Transfer_Type 4 the machine gets 60 ms after it.
  bool sendLine(const std::string& line);

 private:
  void setMachineButtons(bool enabled);
  void stopJogOutputs(JogDirection held);

  ConsoleKind kind_;
  EventLoop& loop_;
  CommandLink& link_;
  LoopWaiter& waiter_;
  ConsoleView& view_;
  ConsoleSettings settings_;
  FileSender sender_;
  std::unique_ptr<ConsoleServer> server_;
  JogDirection jog_ = JogDirection::None;
  bool jogAllowed_ = true;
  std::atomic<bool> busy_{false};
  std::atomic<bool> cancel_{false};
  std::optional<double> x_, y_;
  std::map<ConsoleButton, bool> enabled_;
  bool stoppingJog_ = false;
  std::thread::id loopThread_;
  std::shared_ptr<bool> alive_;
};

}  // namespace plotdesk::console
