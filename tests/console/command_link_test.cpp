/*
 * Checks that the command builders produce exact controller lines and that parseReply reads
 * replies correctly. Every built line ends in CR LF. Real values are printed with four decimals
 * and a dot whatever the locale. parseReply gives a number only when the received text holds the
 * command's echo, in any case, followed by one complete number that a line end or prompt closes.
 * Both tests are tables that compare each result with the expected value.
 */
#include "console/command_link.h"

#include <gtest/gtest.h>

#include <clocale>

namespace plotdesk::console {
namespace {

// Real values are rounded to four places rather than cut, so 0.123456 becomes 0.1235 and -1200
// becomes -1200.0000. setVrInt and formatIntCommand print a plain integer with no fraction.
TEST(CommandFormat, LinesAreBuiltExactly) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {cmd::output(21, 1), "OP(21,1)\r\n"},
      {cmd::output(69, 0), "OP(69,0)\r\n"},
      {cmd::input(69), "?IN(69)\r\n"},
      {cmd::readVr(614), "?VR(614)\r\n"},
      {cmd::readOh(1), "?OH(1)\r\n"},
      {cmd::setVr(158, -1200), "VR(158)=-1200.0000\r\n"},
      {cmd::setVr(582, 0.123456), "VR(582)=0.1235\r\n"},
      {cmd::setVrInt(614, 3), "VR(614)=3\r\n"},
      {cmd::moveAbs(10.5, -2), "MOVEABS(10.5000,-2.0000)\r\n"},
      {cmd::movePos(0, 1.25), "MOVEPOS(0.0000,1.2500)\r\n"},
      {formatIntCommand("OP(122,", -7, ")\r\n"), "OP(122,-7)\r\n"},
      {std::string(cmd::kRapidStop), "RAPIDSTOP\r\n"},
  };
  // EXPECT_EQ rather than ASSERT_EQ, so one wrong line does not hide failures in the cases after
  // it.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(CommandFormat, DecimalPointIgnoresTheLocale) {
  // setlocale returns null when the German locale is not installed. In that case the check still
  // runs, but under the current locale only.
  const char* old = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(cmd::setVr(180, 2.5), "VR(180)=2.5000\r\n");
  // The reset to "C" runs only when the switch took effect, so later tests do not inherit a comma
  // decimal separator.
  if (old) std::setlocale(LC_NUMERIC, "C");
}

// Without the echo, a trailing fragment with no line end, or two numbers on one line, the result
// is nullopt. A second line after a complete number is ignored.
TEST(ReplyParser, Table) {
  struct Case {
    const char* command;
    const char* received;
    std::optional<double> want;
  } cases[] = {
      {"?VR(614)\r\n", "?VR(614)\r\n 1.0000\r\n>>", 1.0},
      {"?VR(614)\r\n", " 1.0000\r\n>>", std::nullopt},  // no echo
      {"?MPOS AXIS(0)\r\n", "?MPOS AXIS(0)\r\n-12.5000\r\n>>", -12.5},
      {"?mpos axis(0)\r\n", "?MPOS AXIS(0)\r\n 3.0000\r\n>>", 3.0},  // any case
      {"?IN(21)\r\n", "junk?IN(21)\r\n0.0000\r\n>>", 0.0},
      {"?IN(21)\r\n", "?IN(21)\r\n 1\r\n", 1.0},
      {"?IN(21)\r\n", "?IN(21)\r\n 7.>", 7.0},  // prompt ends the number
      // A reply split across segments is not read before its line ends.
      {"?MPOS AXIS(0)\r\n", "?MPOS AXIS(0)\r\n-1", std::nullopt},
      {"?MPOS AXIS(0)\r\n", "?MPOS AXIS(0)\r\n-12.5", std::nullopt},
      {"?MPOS AXIS(0)\r\n", "?MPOS AXIS(0)\r\n", std::nullopt},
      // Two numbers: the first, never their digits run together.
      {"?VR(605)\r\n", "?VR(605)\r\n 1.0000\r\n 2.0000\r\n>>", 1.0},
      {"?VR(605)\r\n", "?VR(605)\r\n 1.0000 2.0000\r\n>>", std::nullopt},
      // A minus sign counts only right before the digits.
      {"?VR(1)\r\n", "?VR(1)\r\n- 5\r\n", 5.0},
      {"?VR(1)\r\n", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // Several cases share a command, so the received text labels which row failed.
    SCOPED_TRACE(std::string(c.received));
    EXPECT_EQ(parseReply(c.command, c.received), c.want);
  }
}

}  // namespace
}  // namespace plotdesk::console
