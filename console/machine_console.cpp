/*
 * Runs the machine console shared by the host, label and job kinds. It keeps the command link's
 * lamp, buttons and menus in step, runs manual commands over the link, and sends print files to
 * the machine on a worker thread. Button state lives in enabled_, which clicks and keys check.
 * updateControls re-enables the machine buttons from the link state, except while a jog is held or
 * being stopped. Printing runs beginPrint, sendNow, endPrint: busy_ admits one print at a time,
 * and over TCP the link is held until endPrint releases it. Work from other threads reaches the
 * view through loop posts guarded by alive_.
 */
#include "console/machine_console.h"

#include <sys/stat.h>

#include <array>
#include <system_error>

#include "config/settings_store.h"
#include "links/link_registry.h"
#include "platform/files.h"
#include "platform/numbers.h"

namespace plotdesk::console {

namespace {

constexpr const char* kBusyText = "Error: The machine is busy, please wait.";

// Maps each direction to the output number that jogs it; None gives 0.
int jogOutput(JogDirection d) {
  switch (d) {
    case JogDirection::XPlus: return 21;
    case JogDirection::XMinus: return 22;
    case JogDirection::YPlus: return 23;
    case JogDirection::YMinus: return 24;
    case JogDirection::None: break;
  }
  return 0;
}

ConsoleButton jogButton(JogDirection d) {
  switch (d) {
    case JogDirection::XPlus: return ConsoleButton::XPlus;
    case JogDirection::XMinus: return ConsoleButton::XMinus;
    case JogDirection::YPlus: return ConsoleButton::YPlus;
    // None also falls to YMinus, but startJog rejects None before calling this.
    default: return ConsoleButton::YMinus;
  }
}

// The fixed order in which outputs are stopped and confirmed.
constexpr std::array<JogDirection, 4> kJogOrder{JogDirection::XPlus, JogDirection::XMinus, JogDirection::YPlus,
                                                JogDirection::YMinus};

// Up and Down jog along X, and Left and Right along Y.
JogDirection jogForKey(ConsoleKey key) {
  switch (key) {
    case ConsoleKey::Up: return JogDirection::XPlus;
    case ConsoleKey::Down: return JogDirection::XMinus;
    case ConsoleKey::Left: return JogDirection::YPlus;
    case ConsoleKey::Right: return JogDirection::YMinus;
    default: return JogDirection::None;
  }
}

}  // namespace

// 1 gives the host console, 2 the label console, and any other value the job console.
ConsoleKind consoleKindFor(int controlMacType) {
  if (controlMacType == 1) return ConsoleKind::Host;
  if (controlMacType == 2) return ConsoleKind::Label;
  return ConsoleKind::Job;
}

std::string consoleCaption(ConsoleKind) { return "Control Mac"; }

std::string versionCaption(int major, int minor, int patch, const std::optional<LocalTime>& t) {
  std::string s = " - Ver:<" + formatInt(major) + "." + formatInt(minor) + "." + formatInt(patch) + ">";
  if (!t) return s;
  // Pads to two digits, so 7 becomes "07"; the year is not padded.
  auto two = [](int v) { return (v < 10 ? "0" : "") + formatInt(v); };
  return s + " [" + two(t->day) + "/" + two(t->month) + "/" + formatInt(t->year) + "  " + two(t->hour) + ":" +
         two(t->minute) + ":" + two(t->second) + "]";
}

std::optional<LocalTime> programFileTime() {
  struct stat st {};
  // Uses the running program's own file's modification time; a failed stat shows no time.
  if (::stat("/proc/self/exe", &st) != 0) return std::nullopt;
  return toLocalTime(std::chrono::system_clock::from_time_t(st.st_mtime));
}

std::string statusText(int code) {
  switch (code) {
    case kStatusCommandUnknown: return "Error: Command isn't Exist!";
    case kStatusConnecting: return "Connecting... ...";
    case kStatusConnected: return "Connected OK.";
    case kStatusConnectFail: return "Error: Connect fail!";
    case kStatusResetFail: return "Error: Reset fail!";
    case kStatusPumpStateFail: return "Error: Get Pump state fail!";
    case kStatusPumpOpenFail: return "Error: Pump open fail!";
    case kStatusPumpCloseFail: return "Error: Pump close fail!";
    case kStatusMoveFail: return "Error: Move Fail!";
    case kStatusReadXFail: return "Error: Read Curr-X fail!";
    case kStatusReadYFail: return "Error: Read Curr-Y fail!";
    case kStatusCutting: return "Cutting... ...";
    case kStatusPrintOk: return "Print file to Machine OK.";
    case kStatusCleanFail: return "Error: Clean Table fail.";
    // Unknown codes give an empty text.
    default: return "";
  }
}

ConsoleSettings readConsoleSettings(const SettingsReader& store) {
  ConsoleSettings s;
  s.controlMacType = store.ControlMacType();
  s.ethernetIp = store.Ethernet_IP();
  s.ethernetPort = store.Ethernet_Port();
  s.transferType = store.Transfer_Type();
  s.transferDelay = store.Transfer_DelayTime();
  s.netPort = store.Net_Port();
  s.pageWidth = store.Page_Width();
  s.pageLength = store.Page_Length();
  s.autoMinShow = store.AutoMinShow() == 1;
  s.watcherDir = store.Watcher_Dir();
  s.deltaDir = store.DeltaDir();
  s.programFolder = store.programFolder();
  // A trailing '/' is added so names can be appended directly; an empty folder stays empty.
  if (!s.programFolder.empty() && s.programFolder.back() != '/') s.programFolder += '/';
  return s;
}

SendResult makeSendResult(SendOutcome outcome, std::string message) {
  SendResult r;
  r.outcome = outcome;
  r.message = std::move(message);
  return r;
}

FileSender registrySender(std::function<LinkContext()> context) {
  // The context function runs on every send, so each transfer gets the context current at that
  // moment.
  return [context = std::move(context)](const std::string& path, int transferType, LinkOwner& owner) {
    Result<long long> size = fileSize(path);
    if (!size) return makeSendResult(SendOutcome::Failed, size.error());
    std::unique_ptr<MachineLink> link = makeMachineLink(transferType, owner, path, *size, context());
    // A new link is made for each file and destroyed once transfer returns.
    return link->transfer();
  };
}

// The links that print from a console report a port or controller they could
// not open (parallel, serial, controller) as an open failure.
std::string printFailureText(const SendResult& result) {
  if (result.outcome == SendOutcome::OpenFailed) return "Error: Connect machine fail!";
  return result.message;
}

MachineConsole::MachineConsole(ConsoleKind kind, EventLoop& loop, CommandLink& link, LoopWaiter& waiter,
                               ConsoleView& view)
    : kind_(kind),
      loop_(loop),
      link_(link),
      waiter_(waiter),
      view_(view),
      loopThread_(std::this_thread::get_id()),
      alive_(std::make_shared<bool>(true)) {
  // The callback captures this, so it is registered here and cleared in the destructor.
  link_.onStateChange([this](LinkState s) {
    if (s == LinkState::Connecting) showStatus(kStatusConnecting);
    if (s == LinkState::Connected) showStatus(kStatusConnected);
    if (s == LinkState::Error) showStatus(kStatusConnectFail);
    updateControls();
  });
}

MachineConsole::~MachineConsole() {
  *alive_ = false;
  link_.onStateChange(nullptr);
}

void MachineConsole::applySettings(const ConsoleSettings& settings) {
  settings_ = settings;
  link_.setEndpoint(settings_.ethernetIp, settings_.ethernetPort);
}

void MachineConsole::setServer(std::unique_ptr<ConsoleServer> server) {
  server_ = std::move(server);
  // Client changes refresh the controls so the server lamp follows hasClients.
  if (server_) server_->onClientsChanged([this] { updateControls(); });
}

void MachineConsole::start(const std::string& versionSuffix) {
  view_.setCaption(consoleCaption(kind_) + versionSuffix);
  view_.showStatus(0, "Import:");
  jog_ = JogDirection::None;
  jogAllowed_ = true;
  busy_ = false;
  view_.setLamp(Lamp::Server, false);
  view_.setLamp(Lamp::Machine, false);
  // Machine buttons start disabled; updateControls enables them once the link reports a
  // connection.
  setMachineButtons(false);
  link_.setEndpoint(settings_.ethernetIp, settings_.ethernetPort);
  link_.connect();
  updateControls();
  // onStart runs after the connect attempt and before the server opens.
  onStart();
  openServer();
}

void MachineConsole::close() {
  // A held jog is stopped while commands still go out: closing must never
  // leave the head moving.
  if (jog_ != JogDirection::None) stopJog();
  // Set before onClose and the disconnect, so waits and command retries see the closing flag and
  // give up.
  waiter_.setClosing();
  onClose();
  link_.disconnect();
  closeServer();
}

bool MachineConsole::linkMachine() {
  const bool ok = link_.connect();
  updateControls();
  return ok;
}

void MachineConsole::unlinkMachine() {
  link_.disconnect();
  updateControls();
  view_.showStatus(1, "");
}

bool MachineConsole::openServer() {
  if (!server_) return false;
  // An already open server counts as success and shows no message.
  if (server_->isOpen()) return true;
  Status st = server_->open(settings_.netPort);
  showMessage(st ? "Server Opened." : st.error());
  updateControls();
  return st.ok();
}

void MachineConsole::closeServer() {
  if (!server_ || !server_->isOpen()) return;
  server_->close();
  showMessage("Server closed!");
  updateControls();
}

void MachineConsole::showStatus(int code, const std::string& text) {
  const std::string shown = code == kStatusText ? text : statusText(code);
  // On the loop thread the view is updated directly. From any other thread the update is posted,
  // and dropped if the console is gone by then.
  if (std::this_thread::get_id() == loopThread_) {
    view_.showStatus(1, shown);
    return;
  }
  loop_.post([this, alive = alive_, shown] {
    if (*alive) view_.showStatus(1, shown);
  });
}

void MachineConsole::postToLoop(std::function<void()> task) {
  loop_.post([alive = alive_, task = std::move(task)] {
    if (*alive) task();
  });
}

void MachineConsole::showFailure(int code) {
  // While a print holds the link, the hold's message replaces the command's own failure text.
  if (link_.held()) {
    showMessage(link_.heldMessage());
  } else {
    showStatus(code);
  }
}

bool MachineConsole::sendLine(const std::string& line) {
  if (!link_.send(line)) return false;
  // Over TCP, each sent line is followed by a 60 ms wait on the loop.
  if (settings_.transferType == kTransferTcp) waiter_.pause(Clock::Ms(60));
  return true;
}

bool MachineConsole::buttonEnabled(ConsoleButton button) const {
  auto it = enabled_.find(button);
  // A button that was never set counts as disabled.
  return it != enabled_.end() && it->second;
}

void MachineConsole::setButton(ConsoleButton button, bool enabled) {
  enabled_[button] = enabled;
  view_.setButtonEnabled(button, enabled);
}

void MachineConsole::setMachineButtons(bool enabled) {
  for (ConsoleButton b : {ConsoleButton::Reset, ConsoleButton::Pump, ConsoleButton::XPlus, ConsoleButton::XMinus,
                          ConsoleButton::YPlus, ConsoleButton::YMinus, ConsoleButton::Origin}) {
    setButton(b, enabled);
  }
  // Only the job console has Clean.
  if (kind_ == ConsoleKind::Job) setButton(ConsoleButton::Clean, enabled);
}

void MachineConsole::updateControls() {
  const bool connected = link_.connected();
  view_.setLamp(Lamp::Machine, connected);
  // While a jog is held or stopping, the machine buttons keep the state startJog gave them.
  if (jog_ == JogDirection::None && !stoppingJog_) setMachineButtons(connected);
  view_.setMenuEnabled(ConsoleMenu::LinkMachine, !connected);
  view_.setMenuEnabled(ConsoleMenu::UnlinkMachine, connected);
  const bool open = server_ && server_->isOpen();
  view_.setMenuEnabled(ConsoleMenu::OpenServer, !open);
  view_.setMenuEnabled(ConsoleMenu::CloseServer, open);
  view_.setLamp(Lamp::Server, open && server_->hasClients());
  updateOwnButtons(connected);
}

bool MachineConsole::reset() {
  if (!sendLine(cmd::output(33, 1))) {
    showFailure(kStatusResetFail);
    return false;
  }
  // Cached positions are cleared after a successful send.
  x_.reset();
  y_.reset();
  showMessage("");
  return true;
}

bool MachineConsole::origin() {
  if (!sendLine(cmd::output(30, 1))) {
    showFailure(kStatusMoveFail);
    return false;
  }
  x_.reset();
  y_.reset();
  showMessage("");
  return true;
}

bool MachineConsole::togglePump() {
  std::optional<double> state = link_.query(cmd::input(69));
  if (!state) {
    showFailure(kStatusPumpStateFail);
    return false;
  }
  // The reading is truncated to an int. Only 1 counts as on, and any other value leads to
  // switching the pump on.
  const bool on = static_cast<int>(*state) == 1;
  if (!sendLine(cmd::output(69, on ? 0 : 1))) {
    // The failure text names the change that was attempted.
    showFailure(on ? kStatusPumpCloseFail : kStatusPumpOpenFail);
    return false;
  }
  showMessage("");
  return true;
}

bool MachineConsole::clean() {
  // Sends the page length negated; for example, 1200 writes -1200.
  if (!sendLine(cmd::setVr(158, -settings_.pageLength))) {
    showFailure(kStatusCleanFail);
    return false;
  }
  showMessage("");
  return true;
}

std::optional<double> MachineConsole::readPositionX() {
  // A failed read also clears the cached value.
  x_ = link_.query(std::string(cmd::kPositionX));
  if (!x_) showFailure(kStatusReadXFail);
  return x_;
}

std::optional<double> MachineConsole::readPositionY() {
  y_ = link_.query(std::string(cmd::kPositionY));
  if (!y_) showFailure(kStatusReadYFail);
  return y_;
}

bool MachineConsole::startJog(JogDirection direction) {
  // Rejects a second jog, a jog while stopping and a jog during close. jogAllowed_ stays false
  // until stopJog finishes.
  if (direction == JogDirection::None || !jogAllowed_ || jog_ != JogDirection::None || stoppingJog_ || closing()) {
    return false;
  }
  if (!buttonEnabled(jogButton(direction))) return false;
  jogAllowed_ = false;
  jog_ = direction;
  // While a jog is held, only that direction's button stays enabled.
  for (JogDirection d : kJogOrder) setButton(jogButton(d), d == direction);
  setButton(ConsoleButton::Reset, false);
  setButton(ConsoleButton::Origin, false);
  if (kind_ == ConsoleKind::Job) setButton(ConsoleButton::Clean, false);
  if (!sendLine(cmd::output(jogOutput(direction), 1))) {
    // The output may or may not have been switched on: stop as a release would.
    stopJog();
    showFailure(kStatusMoveFail);
    return false;
  }
  return true;
}

void MachineConsole::stopJog() {
  // Guards against being entered again while the outputs are being stopped.
  if (stoppingJog_) return;
  stoppingJog_ = true;
  const JogDirection held = jog_;
  stopJogOutputs(held);
  stoppingJog_ = false;
  // The jog is cleared only after the outputs have been read back, so the updateControls below
  // re-enables the buttons.
  jog_ = JogDirection::None;
  jogAllowed_ = true;
  updateControls();
}

void MachineConsole::stopJogOutputs(JogDirection held) {
  // The held output goes off first, then the other three, so all four end up switched off
  // whichever one was held.
  if (held != JogDirection::None) sendLine(cmd::output(jogOutput(held), 0));
  for (JogDirection d : kJogOrder) {
    if (d != held) sendLine(cmd::output(jogOutput(d), 0));
  }
  if (settings_.transferType == kTransferTcp) waiter_.pause(Clock::Ms(100));
  // Every input is confirmed even when an earlier one was not: an output
  // left on would keep the head moving.
  bool allStopped = true;
  for (JogDirection d : kJogOrder) {
    const int n = jogOutput(d);
    bool stopped = false;
    // Reads each output up to four times. A nonzero reading resends off and waits 60 ms; a failed
    // read is simply retried.
    for (int attempt = 0; attempt < 4 && !stopped; ++attempt) {
      std::optional<double> v = link_.query(cmd::input(n));
      if (v && static_cast<int>(*v) == 0) {
        stopped = true;
      } else if (v) {
        sendLine(cmd::output(n, 0));
        waiter_.pause(Clock::Ms(60));
      }
    }
    if (!stopped) allStopped = false;
  }
  if (!allStopped) showFailure(kStatusMoveFail);
}

void MachineConsole::focusLost() {
  // Losing focus stops a held jog.
  if (jog_ != JogDirection::None) stopJog();
}

bool MachineConsole::keyDown(ConsoleKey key, bool autoRepeat) {
  const JogDirection d = jogForKey(key);
  if (d != JogDirection::None) {
    // Auto-repeated jog keys are consumed without restarting the jog.
    if (!autoRepeat) startJog(d);
    return true;
  }
  // Repeats of any other known key are consumed without acting.
  if (autoRepeat) return key != ConsoleKey::Other;
  switch (key) {
    case ConsoleKey::F1:
      if (buttonEnabled(ConsoleButton::Origin)) origin();
      return true;
    case ConsoleKey::F3:
      if (buttonEnabled(ConsoleButton::Pump)) togglePump();
      return true;
    case ConsoleKey::F4:
      stopJog();
      return true;
    case ConsoleKey::F5:
      if (buttonEnabled(ConsoleButton::Reset)) reset();
      return true;
    case ConsoleKey::Enter:
    case ConsoleKey::Escape:
      return true;
    default:
      return false;
  }
}

bool MachineConsole::keyUp(ConsoleKey key, bool autoRepeat) {
  const JogDirection d = jogForKey(key);
  if (d == JogDirection::None) return key != ConsoleKey::Other;
  // Only releasing the held direction's key stops the jog; other jog keys are consumed.
  if (!autoRepeat && d == jog_) stopJog();
  return true;
}

void MachineConsole::clicked(ConsoleButton button) {
  if (!buttonEnabled(button)) return;
  switch (button) {
    case ConsoleButton::Reset: reset(); break;
    case ConsoleButton::Pump: togglePump(); break;
    case ConsoleButton::Origin: origin(); break;
    case ConsoleButton::Clean: clean(); break;
    default: break;
  }
}

bool MachineConsole::beginPrint() {
  // exchange sets busy_ and returns the old value, so only one print starts and a second one gets
  // the busy message.
  if (busy_.exchange(true)) {
    showMessage(kBusyText);
    return false;
  }
  showStatus(kStatusCutting);
  if (settings_.transferType == kTransferTcp) {
    // The machine takes one TCP connection: the transfer gets it, and manual
    // commands fail meanwhile instead of taking it back.
    if (link_.connected()) {
      link_.disconnect();
      // Waits 500 ms after dropping the manual connection so the transfer can open its own.
      waiter_.pause(Clock::Ms(500));
    }
    link_.hold(kBusyText);
  }
  showMessage("Printing ... ...");
  return true;
}

void MachineConsole::endPrint() {
  link_.release();
  busy_ = false;
  updateControls();
}

SendResult MachineConsole::sendNow(const std::string& path) {
  if (!fileExists(path)) {
    showMessage("Error: Print File isn't Exist!");
    return makeSendResult(SendOutcome::Failed, "Error: Print File isn't Exist!");
  }
  // The cancel flag is cleared for each send.
  cancel_ = false;
  if (!sender_) {
    showMessage("Error: Print file to machine fail!");
    return makeSendResult(SendOutcome::Failed, "no link");
  }
  // The link blocks; it runs beside the loop, which keeps serving the window.
  auto owner = std::make_shared<LoopLinkOwner>(loop_, [this, alive = alive_](int p) {
    if (*alive) view_.setProgress(p);
  });
  // done and result are shared with the worker, which keeps its own copies of owner and sender.
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto result = std::make_shared<SendResult>();
  std::jthread worker;
  try {
    worker = std::jthread([owner, done, result, path, type = settings_.transferType, sender = sender_] {
      *result = sender(path, type, *owner);
      *done = true;
    });
  } catch (const std::system_error&) {
    showMessage("Error: Creating Transfer thread failed!");
    return makeSendResult(SendOutcome::Failed, "Error: Creating Transfer thread failed!");
  }
  // Waits up to 1 s at a time, woken by completion, closing or cancel. After a stop request it
  // sleeps 10 ms at a time until the worker reports done.
  while (!done->load()) {
    if (waiter_.closing() || cancel_) {
      // The link sees the stop at its next check; the loop's waits are over.
      owner->requestStop();
      waiter_.clock().sleepFor(Clock::Ms(10));
      std::this_thread::yield();
    } else {
      waiter_.waitUntil([&] { return done->load() || waiter_.closing() || cancel_.load(); }, Clock::Ms(1000));
    }
  }
  // Joined only after done is set, so the result is complete when read.
  worker.join();
  showMessage(result->ok() ? "Printed." : printFailureText(*result));
  waiter_.pause(Clock::Ms(200));
  return *result;
}

std::optional<SendResult> MachineConsole::printFileNow(const std::string& path) {
  // A print refused as busy returns nothing. Otherwise endPrint runs after sendNow returns.
  if (!beginPrint()) return std::nullopt;
  SendResult r = sendNow(path);
  endPrint();
  return r;
}

std::optional<SendResult> MachineConsole::printNamedFile(const std::string& name) {
  // Names are taken relative to the watcher folder.
  return printFileNow(joinPath(settings_.watcherDir, name));
}

}  // namespace plotdesk::console
