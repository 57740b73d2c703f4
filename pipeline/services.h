#pragma once
// What the pipeline needs from the world around it: the dispose engine, the
// output links, the preview and the window. Each is a narrow interface so the
// pipeline can be driven by stand-ins.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "links/machine_link.h"

namespace plotdesk {

// ---- Dispose engine ----------------------------------------------------

struct DisposeJob {
  std::string source;         // full path of the plot file
  std::string disposeFolder;  // where the engine writes one file per page
  std::string timestampName;  // "20110405_134501"
};

// What an engine may call while it works; all calls come from the dispose
// worker's thread.
class DisposeOwner {
 public:
  virtual ~DisposeOwner() = default;
  virtual void setProgress(int percent) = 0;  // dispose progress bar, 0..100
  // One item per output file written, in page order: full path, ';', and the
  // size text "%.2f * %.2f" in millimetres.
  virtual void addOutput(std::string item) = 0;
  // True when the dispose is to stop (shut-down); an engine may give up early.
  virtual bool stopRequested() const = 0;
};

class DisposeService {
 public:
  virtual ~DisposeService() = default;
  virtual bool dispose(const DisposeJob& job, DisposeOwner& owner) = 0;  // true on success
};

class DisposeFactory {
 public:
  virtual ~DisposeFactory() = default;
  // One engine per dispose, chosen by Split_AlignType (0: the older engine).
  virtual std::unique_ptr<DisposeService> create(int splitAlignType) = 0;
  // Converts the file's code page in place; false on failure.
  virtual bool convertFileCode(const std::string& path) = 0;
};

// ---- Output links ------------------------------------------------------

struct LinkJob {
  int transferType = 0;
  std::string path;
  long long size = 0;  // bytes
};

// One send through one link, built for one job. Every call comes from the
// print worker's thread; the owner's stop token ends any of them early.
class LinkService {
 public:
  virtual ~LinkService() = default;
  // Asked before anything is shown or sent, by links whose family has a
  // readiness check (a busy machine refuses). Not Ok: the send fails with it.
  virtual SendResult ready() { return {SendOutcome::Ok, {}}; }
  virtual SendResult transfer() = 0;  // blocking
  // After a successful transfer, when the family waits for the cut end:
  // waits until the machine has finished cutting, showing `status` in the
  // print status line.
  virtual SendResult waitForCutEnd(const std::function<void(const std::string&)>& /*status*/) {
    return {SendOutcome::Ok, {}};
  }
};

class LinkFactory {
 public:
  virtual ~LinkFactory() = default;
  // The link for job.transferType; nullptr when there is none (the send fails
  // with an empty message).
  virtual std::unique_ptr<LinkService> create(const LinkJob& job, LinkOwner& owner) = 0;
};

// ---- Preview -----------------------------------------------------------

// Called from the print worker's thread.
class PreviewSink {
 public:
  virtual ~PreviewSink() = default;
  virtual void show(const std::string& path) = 0;
  virtual void clear() = 0;
};

// ---- Observers ---------------------------------------------------------

enum class PipelineList { Watcher, PrintQueue, Printed };
enum class StatusLine { Dispose, Print };  // statics 1171 and 1168

// Whoever shows the station: the main window, the headless console, a status
// server. Every call comes on the event loop's thread; the queues themselves
// tell their own listeners about each change of a job.
class StationObserver {
 public:
  virtual ~StationObserver() = default;
  virtual void setStatusLine(StatusLine /*line*/, const std::string& /*text*/) {}
  virtual void setStatusBar(int /*part*/, const std::string& /*text*/) {}
  // A list's count or pause state changed ("update the list status").
  virtual void listStatusChanged(PipelineList /*list*/) {}
  // The print queue paused or resumed.
  virtual void printPauseChanged(bool /*paused*/) {}
  virtual void disposeProgress(int /*percent*/) {}
  virtual void printProgress(int /*percent*/) {}
  // Message box with string `textId` and caption string `captionId`.
  virtual void showMessage(int /*textId*/, int /*captionId*/) {}
  // Before each tick of the station's timer (a window updates its enabling).
  virtual void beforeTick() {}
};

}  // namespace plotdesk
