#include "pipeline/failure_log.h"

#include <gtest/gtest.h>

namespace plotdesk {
namespace {

using namespace std::chrono_literals;
using Kind = RepeatedFailureLog::Kind;
using Lines = std::vector<std::string>;

// One job fails the same way every 3 s for two minutes, then another way,
// then goes through; a second job meanwhile is untouched by the first's streak.
TEST(RepeatedFailureLog, WritesARepeatedFailureOnceThenACountEveryMinute) {
  FakeClock clock;
  RepeatedFailureLog log(clock);
  Lines written;
  auto feed = [&](const std::string& job, Kind kind, const std::string& line) {
    for (auto& l : log.filter(job, kind, line)) written.push_back(l);
  };
  for (int attempt = 0; attempt < 41; ++attempt) {
    feed("/a.plt", Kind::Step, "print queue: took /a.plt");
    feed("/a.plt", Kind::Step, "queued again /a.plt");
    feed("/a.plt", Kind::Failure, "send failed /a.plt: Print File isn't Exist!");
    feed("/b.plt", Kind::Step, "print queue: took /b.plt");
    clock.advance(3s);
  }
  feed("/a.plt", Kind::Failure, "send failed /a.plt: busy");
  feed("/a.plt", Kind::Failure, "send failed /a.plt: busy");
  feed("/a.plt", Kind::Success, "sent /a.plt: OK");
  feed("/a.plt", Kind::Step, "print queue: took /a.plt");  // a new job under the old name
  const Lines expected = {
      "print queue: took /a.plt",
      "queued again /a.plt",
      "send failed /a.plt: Print File isn't Exist!",
      // The streak begins with the first failure: the second attempt's steps
      // are written once more, later ones no longer.
      "print queue: took /a.plt",
      "queued again /a.plt",
      "send failed /a.plt: Print File isn't Exist!; failed again 20 times",  // after 60 s
      "send failed /a.plt: Print File isn't Exist!; failed again 20 times",  // after 120 s
      "send failed /a.plt: busy",
      "send failed /a.plt: busy; failed again 1 time",
      "sent /a.plt: OK",
      "print queue: took /a.plt",
  };
  Lines forA;
  int forB = 0;
  for (auto& l : written) {
    if (l.find("/b.plt") != std::string::npos) {
      ++forB;
    } else {
      forA.push_back(l);
    }
  }
  EXPECT_EQ(forA, expected);
  EXPECT_EQ(forB, 41);
}

}  // namespace
}  // namespace plotdesk
