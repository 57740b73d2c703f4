#include "ui/console_view.h"

#include <cstdio>

namespace plotdesk {

using namespace main_ids;

ConsoleMainView::~ConsoleMainView() { unwatch(); }

void ConsoleMainView::line(const std::string& text) {
  LocalTime t = clock_.localNow();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  out_ << stamp << text << std::endl;
}

void ConsoleMainView::setTitle(const std::string& title) { line(title); }

void ConsoleMainView::setText(int controlId, const std::string& text) {
  auto& last = texts_[controlId];
  if (last == text) return;
  last = text;
  switch (controlId) {
    case kDisposeStatus:
      if (!text.empty()) line("dispose: " + text);
      break;
    case kPrintStatus:
      if (!text.empty()) line("print: " + text);
      break;
    case kWatchEdit: line("watch folder: " + text); break;
    case kWatcherPause: line(text == "Pause" ? "watcher list running" : "watcher list paused"); break;
    case kPrintPause: line(text == "Pause" ? "print queue running" : "print queue paused"); break;
    default: break;
  }
}

void ConsoleMainView::setStatusPart(int part, const std::string& text) {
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
  unwatch();
  const std::pair<PipelineList, JobQueue*> queues[] = {{PipelineList::Watcher, &station.watcherList()},
                                                       {PipelineList::PrintQueue, &station.printQueue()},
                                                       {PipelineList::Printed, &station.printedList()}};
  for (auto [kind, queue] : queues) {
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
      for (int i = change.first; i < change.first + change.count && i < static_cast<int>(now.size()); ++i) {
        const Job& j = now[static_cast<size_t>(i)];
        if (kind == PipelineList::Watcher) {
          line(j.message.empty() ? "new job " + j.entry : "dispose failed " + j.entry + ": " + j.message);
        } else if (kind == PipelineList::PrintQueue) {
          line((i == 0 && now.size() > 1 ? "queued again " : "queued for print ") + j.entry +
               (j.sizeText.empty() ? "" : " (" + j.sizeText + " mm)"));
        } else if (j.state == JobState::Sent) {
          line("sent " + j.entry + ": OK (" + j.message + ")");
        } else {
          line("send failed " + j.entry + ": " + (j.message.empty() ? "no cause given" : j.message));
        }
      }
      break;
    case QueueChange::Kind::Removed:
      for (int i = change.first; i < change.first + change.count && i < static_cast<int>(w.shadow.size()); ++i) {
        line(std::string(listName) + ": took " + w.shadow[static_cast<size_t>(i)].entry);
      }
      break;
    case QueueChange::Kind::Changed:
      for (int i = change.first; i < change.first + change.count && i < static_cast<int>(now.size()); ++i) {
        const Job& j = now[static_cast<size_t>(i)];
        line("updated " + j.entry + (j.message.empty() ? "" : " | " + j.message));
      }
      break;
    case QueueChange::Kind::Reset:
      line(std::string(listName) + ": " + std::to_string(now.size()) + " rows");
      break;
  }
  w.shadow = now;
}

}  // namespace plotdesk
