#pragma once
// Reading the head's position and waiting for a move to end, over the
// console's command link. The waits keep the console's loop running.
#include <functional>
#include <optional>
#include <string>

#include "console/command_link.h"

namespace plotdesk::console {

// Sends `line` until a value comes back: at most `attempts` tries, `gap`
// apart; gives up early when the console closes or the link is down.
std::optional<double> queryRetrying(CommandLink& link, LoopWaiter& waiter, const std::string& line, int attempts,
                                    Clock::Ms gap = Clock::Ms(0));

struct HeadPosition {
  double x = 0.0, y = 0.0;  // millimetres
};

// Shows a position reading to the operator (the status bar's position text).
using PositionShown = std::function<void(const std::string& text)>;
// "X=%.4f Y=%.4f"; only "X=%.4f" when Y could not be read.
std::string positionText(double x, std::optional<double> y);

// "?MPOS AXIS(0)" then "?MPOS AXIS(1)", four tries each. On failure
// `failedAxis` (optional) gets 0 or 1. `show` (optional) gets what was read.
std::optional<HeadPosition> readHeadPosition(CommandLink& link, LoopWaiter& waiter, int* failedAxis = nullptr,
                                             const PositionShown& show = {});

enum class MoveEnd { Confirmed, Unconfirmed, Failed };

// Waits until the head has reached (x, y) mm and the machine confirmed it
// twice (VR(582) = 1). A head that stops short is sent the move again once it
// has not progressed for five readings; VR(582) = 2 ends the wait unconfirmed.
// `show` (optional) gets every position read on the way.
MoveEnd waitForMove(CommandLink& link, LoopWaiter& waiter, double xMm, double yMm, const PositionShown& show = {});

}  // namespace plotdesk::console
