/*
 * Covers size-text parsing, JobQueue edits with their change notices, and constructors for watcher
 * and queue jobs. Every edit to the vector comes before its notice, which goes to a copy of the
 * listener list, so listeners always see the queue already changed.
 */
#include "pipeline/job.h"

#include <algorithm>

#include "platform/numbers.h"

namespace plotdesk {

bool parseSizeText(std::string_view text, double& widthMm, double& heightMm) {
  const size_t star = text.find(" * ");
  if (star == std::string_view::npos) return false;
  const std::string_view a = text.substr(0, star), b = text.substr(star + 3);
  size_t usedA = 0, usedB = 0;
  const double w = parseReal(a, &usedA), h = parseReal(b, &usedB);
  // Both sides must be consumed wholly. "210.00 * 297.00" gives 210 and 297; "210 *297" has no " *
  // ", and "210x * 297" leaves a character unread.
  if (usedA != a.size() || usedB != b.size() || a.empty() || b.empty()) return false;
  widthMm = w;
  heightMm = h;
  return true;
}

std::optional<int> JobQueue::find(std::string_view entry) const {
  for (size_t i = 0; i < jobs_.size(); ++i) {
    if (jobs_[i].entry == entry) return static_cast<int>(i);
  }
  return std::nullopt;
}

void JobQueue::insert(int index, Job job) {
  // insert(-3) puts the job first; insert(99) on four jobs places it at index 4.
  index = std::clamp(index, 0, size());
  jobs_.insert(jobs_.begin() + index, std::move(job));
  notify({QueueChange::Kind::Inserted, index, 1});
}

void JobQueue::remove(int index) {
  if (index < 0 || index >= size()) return;
  jobs_.erase(jobs_.begin() + index);
  notify({QueueChange::Kind::Removed, index, 1});
}

void JobQueue::update(int index, Job job) {
  if (index < 0 || index >= size()) return;
  jobs_[static_cast<size_t>(index)] = std::move(job);
  notify({QueueChange::Kind::Changed, index, 1});
}

bool JobQueue::move(int from, int to) {
  if (from < 0 || from >= size() || to < 0 || to >= size()) return false;
  if (from == to) return true;
  // Sends two notices, Removed then Inserted. `to` indexes the list after removal, so moving from
  // 1 to 3 in five jobs leaves the job at index 3.
  Job job = std::move(jobs_[static_cast<size_t>(from)]);
  jobs_.erase(jobs_.begin() + from);
  notify({QueueChange::Kind::Removed, from, 1});
  jobs_.insert(jobs_.begin() + to, std::move(job));
  notify({QueueChange::Kind::Inserted, to, 1});
  return true;
}

void JobQueue::clear() {
  jobs_.clear();
  notify({QueueChange::Kind::Reset, 0, 0});
}

int JobQueue::subscribe(Listener listener) {
  listeners_.emplace_back(nextListener_, std::move(listener));
  return nextListener_++;
}

void JobQueue::unsubscribe(int id) {
  std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

void JobQueue::notify(QueueChange change) {
  // Because of the copy, a listener added during a notice is first called on the next change.
  auto copy = listeners_;  // a listener may unsubscribe itself
  for (auto& [id, fn] : copy) fn(change);
}

Job waitingJob(std::string entry, std::string source) {
  Job j;
  j.entry = std::move(entry);
  j.source = std::move(source);
  j.state = JobState::Waiting;
  return j;
}

Job queuedJob(std::string entry, std::string sizeText, std::string source) {
  Job j;
  j.entry = std::move(entry);
  j.source = std::move(source);
  (void)parseSizeText(sizeText, j.widthMm, j.heightMm);
  j.sizeText = std::move(sizeText);
  j.state = JobState::Queued;
  return j;
}

}  // namespace plotdesk
