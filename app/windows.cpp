/*
 * Builds the hooks through which the program starts its subcommands and windows. A Qt window is
 * chosen when the build has Qt and the environment names a display; otherwise the console is used.
 * The single QApplication is made on first use by any hook that needs it, with a message handler
 * that turns a display that cannot be opened into exit code 2. A window requested without
 * --headless and without a display prints kNoDisplay and also returns 2.
 */
#include "app/windows.h"

#include "app/station.h"

#include <cstdlib>
#include <iostream>

#include "app/client.h"
#include "app/control.h"
#include "app/dispose_command.h"
#include "app/ic_preview_command.h"
#include "app/send_command.h"
#include "app/settings_command.h"
#ifdef PLOTDESK_HAVE_QT
#include <QApplication>
#include <QIcon>

#include "platform/program_folder.h"

#include "app/station_qt.h"
#include "ui/qt/mode_chooser_widget.h"
#include "ui/qt/settings_dialog_widget.h"
#endif

namespace plotdesk {

namespace {
constexpr const char* kNoDisplay =
    "plotdesk: no display found (DISPLAY and WAYLAND_DISPLAY are not set); run with --headless to use the console\n";

#ifdef PLOTDESK_HAVE_QT
bool displayAvailable() {
  // A variable counts only when it is set and not empty; QT_QPA_PLATFORM counts too because it
  // names the Qt platform directly.
  auto set = [](const char* n) {
    const char* v = std::getenv(n);
    return v && *v;
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

// The toolkit ends the process when the display named in the environment
// cannot be opened; say so plainly and leave with the usage code instead.
void displayFailure(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) {
    std::cerr << message.toStdString() << "\n";
    return;
  }
  std::string first = message.toStdString();
  // Keeps only the first line; a message without a newline stays whole because find returns npos.
  first = first.substr(0, first.find('\n'));
  std::cerr << "plotdesk: the display cannot be opened (" << first
            << "); check DISPLAY, or run with --headless to use the console\n";
  // _Exit ends the process at once, without running static destructors or atexit handlers.
  std::_Exit(2);
}

QApplication& application(int& argc, char** argv) {
  static QApplication* app = nullptr;
  if (!app) {
    QtMessageHandler previous = qInstallMessageHandler(displayFailure);
    app = new QApplication(argc, argv);
    // The handler is in place only while the application is constructed; later messages go to the
    // previous handler.
    qInstallMessageHandler(previous);
    QIcon own(QString::fromStdString(dataFolder() + "icons/plotdesk.png"));
    QApplication::setWindowIcon(QIcon::fromTheme("plotdesk", own));
  }
  return *app;
}
#endif
}  // namespace

AppHooks makeAppHooks([[maybe_unused]] int& argc, [[maybe_unused]] char** argv) {
  AppHooks hooks;
#ifdef PLOTDESK_HAVE_QT
  if (displayAvailable()) {
    // argc is captured by reference, so the caller's int must outlive the hooks.
    hooks.runChooser = [&argc, argv](const std::string& home) -> std::optional<int> {
      application(argc, argv);
      SettingsStore store(home);
      return runModeChooser(store);
    };
    setSettingsDialogRunner([&argc, argv](const std::string& home) {
      application(argc, argv);
      return runSettingsDialog(home);
    });
  }
#endif
  // The lambda selects the four-argument overload; runSendCommand also has one that takes a Clock.
  hooks.send = [](const std::vector<std::string>& a, const std::string& home, std::ostream& out, std::ostream& err) {
    return runSendCommand(a, home, out, err);
  };
  hooks.dispose = [](const std::vector<std::string>& a, const std::string& home, std::ostream& out,
                     std::ostream& err) { return runDisposeCommand(a, home, out, err); };
  hooks.icPreview = runIcPreviewCommand;
  hooks.runWindow = [&argc, argv](const WindowChoice& choice, bool headless, const std::string& home) {
    if (choice.kind == WindowKind::ClientWindow) {
      if (headless) return runClientHeadless(home, std::cout, std::cerr);
#ifdef PLOTDESK_HAVE_QT
      if (displayAvailable()) {
        application(argc, argv);
        return runClientWindowQt(home);
      }
#endif
      std::cerr << kNoDisplay;
      return 2;
    }
    if (choice.kind == WindowKind::Console) {
      if (headless) return runControlHeadless(home, 0, std::cout, std::cerr);
#ifdef PLOTDESK_HAVE_QT
      if (displayAvailable()) {
        application(argc, argv);
        return restartIfRequested(runControlWindowQt(home), std::cerr);
      }
#endif
      std::cerr << kNoDisplay;
      return 2;
    }
    // Any kind other than the three handled here goes to runWindowUnavailable, whether headless or
    // not.
    if (choice.kind != WindowKind::MainWindow) return runWindowUnavailable(choice, std::cerr);
    if (headless) return runStationHeadless(choice, home, std::cout, std::cerr);
#ifdef PLOTDESK_HAVE_QT
    if (displayAvailable()) {
      application(argc, argv);
      return restartIfRequested(runStationWindowQt(choice, home), std::cerr);
    }
#endif
    std::cerr << kNoDisplay;
    return 2;
  };
  return hooks;
}

}  // namespace plotdesk
