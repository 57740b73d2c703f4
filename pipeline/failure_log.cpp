/*
 * Filters log lines per job so that a job failing the same way logs its failure once, then a
 * periodic count. Streaks live in failing_ keyed by job, and a success or a different failure
 * flushes them.
 */
#include "pipeline/failure_log.h"

namespace plotdesk {

std::string RepeatedFailureLog::count(const Streak& s) {
  return s.failure + "; failed again " + std::to_string(s.repeats) + (s.repeats == 1 ? " time" : " times");
}

std::vector<std::string> RepeatedFailureLog::filter(const std::string& job, Kind kind, const std::string& line) {
  auto it = failing_.find(job);
  std::vector<std::string> out;
  switch (kind) {
    case Kind::Step:
      // Steps of a failing job's attempts are written once per streak.
      if (it == failing_.end() || it->second.steps.insert(line).second) out.push_back(line);
      return out;
    case Kind::Success:
      if (it != failing_.end()) {
        if (it->second.repeats > 0) out.push_back(count(it->second));
        failing_.erase(it);
      }
      out.push_back(line);
      return out;
    case Kind::Failure:
      break;
  }
  const auto now = clock_.steadyNow();
  if (it != failing_.end() && it->second.failure == line) {
    Streak& s = it->second;
    ++s.repeats;
    // At the default minute: a failure at 0 s is written, repeats at 20 s and 40 s are held, and
    // the repeat at 60 s makes 3 and writes "…; failed again 3 times", then resets.
    if (now - s.counted >= period_) {
      out.push_back(count(s));
      s.repeats = 0;
      s.counted = now;
    }
    return out;
  }
  if (it != failing_.end() && it->second.repeats > 0) out.push_back(count(it->second));
  Streak& s = failing_[job];
  s = Streak{line, 0, now, {}};
  out.push_back(line);
  return out;
}

}  // namespace plotdesk
