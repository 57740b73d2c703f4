/*
 * Keeps a ListModel in step with one JobQueue. The constructor fills the rows from the queue's
 * current jobs and then subscribes, and follow replays each queue notice on the same indexes, so
 * row i shows job i. The columns and each row's cells depend on the list kind; any kind other than
 * watcher or print queue gets the printed-list layout.
 */
#include "ui/job_list_model.h"

namespace plotdesk {

namespace {
ListModel columnsOf(PipelineList kind) {
  switch (kind) {
    case PipelineList::Watcher: return makeWatcherList();
    case PipelineList::PrintQueue: return makePrintQueue();
    case PipelineList::Printed: break;
  }
  return makePrintedList();
}
}  // namespace

JobListModel::JobListModel(JobQueue& queue, PipelineList kind)
    : queue_(queue), kind_(kind), model_(columnsOf(kind)) {
  // Filled before subscribing, so the notices followed later apply to rows that already match the
  // queue.
  for (const Job& job : queue_.jobs()) model_.append(rowOf(job, kind_));
  subscription_ = queue_.subscribe([this](const QueueChange& c) { follow(c); });
}

JobListModel::~JobListModel() { queue_.unsubscribe(subscription_); }

ListModel::Row JobListModel::rowOf(const Job& job, PipelineList kind) {
  switch (kind) {
    case PipelineList::Watcher: return {job.entry, job.message};
    case PipelineList::PrintQueue: return {job.entry, job.sizeText};
    case PipelineList::Printed: break;
  }
  // The Result column is "OK" only for Sent; every other state shows "Fail".
  return {job.entry, job.state == JobState::Sent ? "OK" : "Fail", job.timeText, job.message};
}

void JobListModel::follow(const QueueChange& c) {
  switch (c.kind) {
    case QueueChange::Kind::Inserted:
      for (int i = c.first; i < c.first + c.count; ++i) model_.insert(i, rowOf(queue_.at(i), kind_));
      break;
    case QueueChange::Kind::Removed:
      // Removes at the same index count times because each removal shifts later rows up; first 2
      // with count 3 removes the old rows 2, 3 and 4.
      for (int i = 0; i < c.count; ++i) model_.remove(c.first);
      break;
    case QueueChange::Kind::Changed:
      for (int i = c.first; i < c.first + c.count; ++i) model_.setRow(i, rowOf(queue_.at(i), kind_));
      break;
    case QueueChange::Kind::Reset:
      model_.clear();
      for (const Job& job : queue_.jobs()) model_.append(rowOf(job, kind_));
      break;
  }
}

}  // namespace plotdesk
