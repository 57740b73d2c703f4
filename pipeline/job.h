#pragma once
// A job as the station keeps it: a plot file waiting for the engine, a page
// file waiting for a link, or the record of a send. Windows, the console and
// network services read these records; none of them reads display text.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plotdesk {

enum class JobState {
  Waiting,        // in the watcher list, not yet disposed
  DisposeFailed,  // back in the watcher list with the cause
  Held,           // watcher list: disposed already but kept in place (its backup failed); never disposed again
  Queued,         // a page file in the print queue
  Sent,           // printed list: reached the machine
  SendFailed,     // printed list: did not (the job went back to the queue, or was dropped)
};

struct Job {
  std::string entry;    // "/part.plt": the file's name relative to its folder
  std::string source;   // the plot file a page came from (full path); for a source, itself
  std::string sizeText; // page size as the engine reports it, "%.2f * %.2f" in mm
  double widthMm = 0;   // the same as numbers (0 when unknown)
  double heightMm = 0;
  JobState state = JobState::Waiting;
  std::string message;   // the cause of a failure, or what became of a sent file
  std::string peer;      // a failed send: "host:port" of the machine that could not be reached
  std::string timeText;  // when a send ended, "YYYY-MM-DD-HH-MM"
  std::chrono::system_clock::time_point added{};
  std::chrono::system_clock::time_point finished{};

  bool operator==(const Job&) const = default;
};

// Parses "%.2f * %.2f" into width and height; false when the text is not that.
bool parseSizeText(std::string_view text, double& widthMm, double& heightMm);

struct QueueChange {
  enum class Kind { Inserted, Removed, Changed, Reset };
  Kind kind;
  int first = 0;
  int count = 0;
};

// An ordered list of jobs that tells its listeners about every change.
// Used on the event loop's thread only.
class JobQueue {
 public:
  using Listener = std::function<void(const QueueChange&)>;

  int size() const { return static_cast<int>(jobs_.size()); }
  bool empty() const { return jobs_.empty(); }
  const Job& at(int index) const { return jobs_.at(static_cast<size_t>(index)); }
  const std::vector<Job>& jobs() const { return jobs_; }
  // First job with this entry name.
  std::optional<int> find(std::string_view entry) const;

  void append(Job job) { insert(size(), std::move(job)); }
  void insert(int index, Job job);  // index is clamped into 0..size()
  void remove(int index);
  void update(int index, Job job);
  // Moves one job; false when either index is outside the list.
  bool move(int from, int to);
  void clear();

  int subscribe(Listener listener);
  void unsubscribe(int id);

 private:
  void notify(QueueChange change);

  std::vector<Job> jobs_;
  std::vector<std::pair<int, Listener>> listeners_;
  int nextListener_ = 1;
};

// A job of the watcher list or print queue by its entry name.
Job waitingJob(std::string entry, std::string source);
Job queuedJob(std::string entry, std::string sizeText, std::string source);

}  // namespace plotdesk
