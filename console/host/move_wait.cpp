/*
 * Polls the machine over the command link. queryRetrying repeats one query, with pauses between
 * tries. readHeadPosition reads X then Y through it and shows what was read. waitForMove loops on
 * readHeadPosition in 100 ms steps and checks distance to the target, progress since the last kept
 * reading, and VR(582). From these it decides whether the move ended, stalled or failed. Every
 * pause goes through the waiter, and a false pause ends the wait as failed.
 */
#include "console/host/move_wait.h"

#include <cmath>

#include "platform/numbers.h"

namespace plotdesk::console {
namespace {

constexpr Clock::Ms kStep{100};
constexpr int kPositionReadFailures = 5;   // more than this fails the wait
constexpr int kStallReadings = 5;
constexpr double kArrivedMm = 1.0;
constexpr double kProgressMm = 0.5;

double distance(double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); }

}  // namespace

std::optional<double> queryRetrying(CommandLink& link, LoopWaiter& waiter, const std::string& line, int attempts,
                                    Clock::Ms gap) {
  for (int i = 0; i < attempts; ++i) {
    if (waiter.closing()) return std::nullopt;
    if (auto v = link.query(line)) return v;
    if (!link.connected()) return std::nullopt;
    // There is no pause after the last try, and none when gap is zero.
    if (gap.count() > 0 && i + 1 < attempts && !waiter.pause(gap)) return std::nullopt;
  }
  return std::nullopt;
}

std::string positionText(double x, std::optional<double> y) {
  std::string text = "X=" + formatFixed(x, 4);
  if (y) text += " Y=" + formatFixed(*y, 4);
  return text;
}

std::optional<HeadPosition> readHeadPosition(CommandLink& link, LoopWaiter& waiter, int* failedAxis,
                                             const PositionShown& show) {
  const auto x = queryRetrying(link, waiter, std::string(cmd::kPositionX), 4);
  if (!x) {
    if (failedAxis) *failedAxis = 0;
    return std::nullopt;
  }
  const auto y = queryRetrying(link, waiter, std::string(cmd::kPositionY), 4);
  // Shown even when Y failed, as the X part alone.
  if (show) show(positionText(*x, y));
  if (!y) {
    if (failedAxis) *failedAxis = 1;
    return std::nullopt;
  }
  return HeadPosition{*x, *y};
}

MoveEnd waitForMove(CommandLink& link, LoopWaiter& waiter, double xMm, double yMm, const PositionShown& show) {
  int readFailures = 0, stalls = 0;
  bool checkedOnce = false;
  double lastX = 0.0, lastY = 0.0;
  const std::string moveEnded = cmd::readVr(582);
  while (!waiter.closing()) {
    const auto pos = readHeadPosition(link, waiter, nullptr, show);
    if (!pos) {
      // Failures are compared before being counted, so the seventh consecutive failed reading
      // fails the wait.
      if (readFailures > kPositionReadFailures) return MoveEnd::Failed;
      ++readFailures;
      if (!waiter.pause(kStep)) return MoveEnd::Failed;
      continue;
    }
    readFailures = 0;
    if (distance(pos->x, pos->y, xMm, yMm) <= kArrivedMm) {
      std::optional<double> state;
      for (;;) {
        state = queryRetrying(link, waiter, moveEnded, 3);
        if (!state) return MoveEnd::Failed;
        const int v = static_cast<int>(*state);
        // Any other value means not settled yet, so polling goes on every 100 ms.
        if (v == 1 || v == 2) break;
        if (!waiter.pause(kStep)) return MoveEnd::Failed;
      }
      if (static_cast<int>(*state) == 2) return MoveEnd::Unconfirmed;
      if (checkedOnce) return MoveEnd::Confirmed;
      checkedOnce = true;  // a second reading at the target confirms it
      continue;
    }
    // lastX and lastY start at 0, so the first reading away from the origin counts as progress.
    if (distance(pos->x, pos->y, lastX, lastY) > kProgressMm) {
      lastX = pos->x;
      lastY = pos->y;
      stalls = 0;
      if (!waiter.pause(kStep)) return MoveEnd::Failed;
      continue;
    }
    ++stalls;
    // After five readings in a row that moved 0.5 mm or less, VR(582) is checked and, unless it is
    // 2, the move is resent. stalls is not reset, so each later stalled reading repeats this.
    if (stalls >= kStallReadings) {
      // A single query here, not retried.
      const auto state = link.query(moveEnded);
      if (!state) return MoveEnd::Failed;
      if (static_cast<int>(*state) == 2) return MoveEnd::Unconfirmed;
      if (!link.send(cmd::moveAbs(xMm, yMm))) return MoveEnd::Failed;
    }
    if (!waiter.pause(kStep)) return MoveEnd::Failed;
  }
  return MoveEnd::Failed;
}

}  // namespace plotdesk::console
