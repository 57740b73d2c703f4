/*
 * Writes the main window's output as timestamped text lines instead of drawing it. setText and
 * setStatusPart each keep the last text per id and drop exact repeats. watch subscribes to the
 * station's three queues, and queueChanged turns each queue notice into lines. Lines about a job
 * go through the repeated-failure log, which returns the lines to write, possibly none. Each
 * watched queue keeps a copy of its jobs as of the previous notice, which is the only place a
 * removed job's name can still be read.
 */
#include "ui/console_view.h"

#include <cstdio>

#include "pipeline/job_files.h"

namespace plotdesk {

using namespace main_ids;

// Unsubscribing here keeps the queue callbacks, which capture this, from reaching a destroyed
// view.
ConsoleMainView::~ConsoleMainView() { unwatch(); }

// Each line is "YYYY-MM-DD HH:MM:SS " in local time followed by the text; endl flushes every line.
void ConsoleMainView::line(const std::string& text) {
  LocalTime t = clock_.localNow();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  out_ << stamp << text << std::endl;
}

// The entry is passed through nameWithSlash before filtering.
void ConsoleMainView::jobLine(const std::string& entry, RepeatedFailureLog::Kind kind, const std::string& text) {
  for (const auto& l : failures_.filter(nameWithSlash(entry), kind, text)) line(l);
}

void ConsoleMainView::setTitle(const std::string& title) { line(title); }

void ConsoleMainView::setText(int controlId, const std::string& text) {
  auto& last = texts_[controlId];
  if (last == text) return;
  last = text;
  switch (controlId) {
    case kDisposeStatus:
    case kPrintStatus: {
      if (text.empty()) break;
      // "<file> is Disposing ..." and "<entry> is printing ...": steps of that job.
      const size_t is = text.find(" is ");
      jobLine(is == std::string::npos ? std::string() : text.substr(0, is), RepeatedFailureLog::Kind::Step,
              (controlId == kDisposeStatus ? "dispose: " : "print: ") + text);
      break;
    }
    case kWatchEdit: line("watch folder: " + text); break;
    // A button reading "Pause" means the list is running; any other text is reported as paused.
    case kWatcherPause: line(text == "Pause" ? "watcher list running" : "watcher list paused"); break;
    case kPrintPause: line(text == "Pause" ? "print queue running" : "print queue paused"); break;
    default: break;
  }
}

void ConsoleMainView::setStatusPart(int part, const std::string& text) {
  // Status parts are deduplicated per part index, like control texts.
  auto& last = parts_[part];
  if (last == text) return;
  last = text;
  line(text);
}

void ConsoleMainView::showMessage(const std::string& text, const std::string& caption) {
  line(caption + ": " + text);
}

void ConsoleMainView::showAbout() { line("plotdesk, the output station of the cutting room"); }

void ConsoleMainView::watch(Station& station) {
  // Called first so a second watch does not leave the earlier subscriptions behind.
  unwatch();
  const std::pair<PipelineList, JobQueue*> queues[] = {{PipelineList::Watcher, &station.watcherList()},
                                                       {PipelineList::PrintQueue, &station.printQueue()},
                                                       {PipelineList::Printed, &station.printedList()}};
  for (auto [kind, queue] : queues) {
    // The copy starts as the queue's current jobs, so the first Removed notice can name its rows.
    Watched w{queue, 0, queue->jobs()};
    w.subscription = queue->subscribe([this, kind](const QueueChange& c) { queueChanged(kind, c); });
    watched_[kind] = std::move(w);
  }
}

void ConsoleMainView::unwatch() {
  for (auto& [kind, w] : watched_) w.queue->unsubscribe(w.subscription);
  watched_.clear();
}

void ConsoleMainView::queueChanged(PipelineList kind, const QueueChange& change) {
  Watched& w = watched_[kind];
  const std::vector<Job>& now = w.queue->jobs();
  const char* listName = kind == PipelineList::Watcher ? "watcher list" : kind == PipelineList::PrintQueue ? "print queue" : "printed list";
  switch (change.kind) {
    case QueueChange::Kind::Inserted:
      // Bounded by both the notice and the current list, so a count past the end writes nothing
      // for the missing rows.
      for (int i = change.first; i < change.first + change.count && i < static_cast<int>(now.size()); ++i) {
        const Job& j = now[static_cast<size_t>(i)];
        using K = RepeatedFailureLog::Kind;
        if (kind == PipelineList::Watcher) {
          if (j.message.empty()) {
            jobLine(j.entry, K::Step, "new job " + j.entry);
          } else {
            jobLine(j.entry, K::Failure, "dispose failed " + j.entry + ": " + j.message);
          }
        } else if (kind == PipelineList::PrintQueue) {
          // "queued again" is written when a job is inserted at row 0 of a queue that now holds
          // more than one job. For example, inserting at row 0 of a queue of three gives "queued
          // again", while appending, or inserting into an empty queue, gives "queued for print".
          jobLine(j.entry, K::Step,
                  (i == 0 && now.size() > 1 ? "queued again " : "queued for print ") + j.entry +
                      (j.sizeText.empty() ? "" : " (" + j.sizeText + " mm)"));
        } else if (j.state == JobState::Sent) {
          jobLine(j.entry, K::Success, "sent " + j.entry + ": OK (" + j.message + ")");
        } else {
          // Any printed-list job not in the Sent state is reported as a failure, with a default
          // cause when the message is empty.
          jobLine(j.entry, K::Failure, "send failed " + j.entry + ": " + (j.message.empty() ? "no cause given" : j.message) +
                                           (j.peer.empty() ? "" : " (machine " + j.peer + ")"));
        }
      }
      break;
    case QueueChange::Kind::Removed:
      // Removed rows are read from the copy taken before this notice, since they are no longer in
      // the queue.
      for (int i = change.first; i < change.first + change.count && i < static_cast<int>(w.shadow.size()); ++i) {
        const std::string& entry = w.shadow[static_cast<size_t>(i)].entry;
        jobLine(entry, RepeatedFailureLog::Kind::Step, std::string(listName) + ": took " + entry);
      }
      break;
    case QueueChange::Kind::Changed:
      for (int i = change.first; i < change.first + change.count && i < static_cast<int>(now.size()); ++i) {
        const Job& j = now[static_cast<size_t>(i)];
        // Updates skip the repeated-failure log and are always written.
        line("updated " + j.entry + (j.message.empty() ? "" : " | " + j.message));
      }
      break;
    case QueueChange::Kind::Reset:
      line(std::string(listName) + ": " + std::to_string(now.size()) + " rows");
      break;
  }
  // Refreshed after every kind of notice, so the next Removed sees this state.
  w.shadow = now;
}

}  // namespace plotdesk
