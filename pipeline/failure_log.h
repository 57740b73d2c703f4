#pragma once
// Keeps a log readable while one job fails over and over (a missing page
// retried forever, a machine that refuses): the lines of an attempt are
// written the first time; while the same job keeps failing the same way its
// repeated lines are held back, and once a minute one line counts them:
// "send failed /a.plt: busy; failed again 14 times". A success, or another
// failure, writes the count still held and starts afresh.
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace plotdesk {

class RepeatedFailureLog {
 public:
  enum class Kind {
    Step,     // a step of an attempt: taken, queued again, in progress
    Failure,  // the attempt failed with this line
    Success,  // the job went through
  };

  explicit RepeatedFailureLog(Clock& clock, std::chrono::milliseconds period = std::chrono::minutes(1))
      : clock_(clock), period_(period) {}

  // The lines to write for `line`, a line about job `job` (its file name,
  // "/a.plt"); none while it is a repeat being counted.
  std::vector<std::string> filter(const std::string& job, Kind kind, const std::string& line);

 private:
  struct Streak {
    std::string failure;  // the failure line written
    int repeats = 0;      // held back since the last line written
    std::chrono::steady_clock::time_point counted{};
    std::set<std::string> steps;  // step lines written during the streak
  };
  static std::string count(const Streak& s);

  Clock& clock_;
  std::chrono::milliseconds period_;
  std::map<std::string, Streak> failing_;
};

}  // namespace plotdesk
