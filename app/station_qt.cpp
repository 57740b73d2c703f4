/*
 * Runs the Qt station window and the Qt client window over the shared window logic until the event
 * loop ends. The station path wires the engine and link factories, the preview and the network
 * services into one Station, and hands the widget to MainWindow. After the loop it detaches the
 * widget and shuts the station down, and only then passes on any restart request.
 */
#include "app/station_qt.h"

#include <QApplication>

#include "app/station_services.h"
#include "app/settings_command.h"
#include <iostream>

#include "net/network_services.h"
#include "ui/main_window.h"
#include "ui/preview.h"
#include "ui/qt/client_window_widget.h"
#include "ui/qt/main_window_widget.h"
#include "ui/qt/qt_event_loop.h"

namespace plotdesk {

int runStationWindowQt(const WindowChoice& choice, const std::string& programFolder) {
  Clock& clock = realClock();
  QtEventLoop loop;
  PreviewModel preview;
  PreviewSinkAdapter previewSink(preview, programFolder);
  EngineDisposeFactory engines(programFolder);
  MachineLinkFactory links(programFolder, clock);
  Station station(loop, clock, PipelineSettings::fromStore(programFolder, choice.live), {engines, links, nullptr});
  MainWindowWidget widget(&preview);
  // Concatenated without a separator, so the program folder is expected to end in one.
  widget.keepLayoutIn(programFolder + "Window.ini");
  NetworkServices network(loop, clock, station, NetworkSettings::fromStore(programFolder),
                          [&](const std::string& text, bool problem) {
                            widget.setStatusPart(3, text);
                            if (problem) std::cerr << "plotdesk: " << text << std::endl;
                          });
  if (choice.live) network.startEnabled();
  MainWindow window({loop, clock, programFolder, choice.live, station, &preview, &previewSink}, widget);
  window.setNetworkSwitches(
      {[&] { return network.toggleStatusServer(); }, [&] { return network.statusServer().isOpen(); }},
      {[&] { return network.togglePlotReceiver(); }, [&] { return network.plotReceiver().isOpen(); }});
  widget.attach(&window);
  window.open();
  // Shown only if open() left the widget hidden; a widget restored minimized stays minimized.
  if (widget.isHidden() && !widget.isMinimized()) widget.show();
  int code = loop.run();
  widget.attach(nullptr);
  // Shut down explicitly while every object the station was built with still exists.
  station.shutdown();
  // Saved settings take effect through a fresh start, once all this is gone.
  if (window.restartRequested()) requestRestart();
  return code;
}

int runClientWindowQt(const std::string& programFolder) {
  QtEventLoop loop;
  // Hidden in the tray is not closed: only closing the window ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  ClientWindowWidget widget;
  ClientWindow window(loop, programFolder, widget);
  widget.attach(&window);
  window.open();
  widget.show();
  int code = loop.run();
  widget.attach(nullptr);
  window.unlink();
  return code;
}

}  // namespace plotdesk
