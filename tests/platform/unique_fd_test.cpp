#include "platform/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

namespace plotdesk {
namespace {

bool isOpenFd(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

int openNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, ClosesExactlyWhatItOwns) {
  int raw = openNull();
  ASSERT_GE(raw, 0);
  {
    UniqueFd fd(raw);
    EXPECT_TRUE(fd);
    EXPECT_EQ(fd.get(), raw);
  }
  EXPECT_FALSE(isOpenFd(raw));

  // Moving hands the descriptor on; the source no longer closes it.
  UniqueFd a(openNull());
  const int moved = a.get();
  UniqueFd b(std::move(a));
  EXPECT_FALSE(a);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(b.get(), moved);
  // Move assignment closes what the target held before.
  UniqueFd c(openNull());
  const int replaced = c.get();
  c = std::move(b);
  EXPECT_FALSE(isOpenFd(replaced));
  EXPECT_EQ(c.get(), moved);
  EXPECT_TRUE(isOpenFd(moved));

  // release gives up ownership without closing; reset closes the old one.
  int released = c.release();
  EXPECT_FALSE(c);
  EXPECT_TRUE(isOpenFd(released));
  c.reset(released);
  c.reset(openNull());
  EXPECT_FALSE(isOpenFd(released));
}

TEST(UniqueFd, CloseReportsFailureAndNeverClosesTwice) {
  UniqueFd fd(openNull());
  EXPECT_TRUE(fd.close());
  EXPECT_FALSE(fd);
  EXPECT_TRUE(fd.close());  // nothing held: nothing to fail

  int unused = ::dup(0);
  ASSERT_GE(unused, 0);
  ASSERT_EQ(::close(unused), 0);
  UniqueFd stale(unused);  // a number that is not open
  EXPECT_FALSE(stale.close());
  EXPECT_FALSE(stale);
}

}  // namespace
}  // namespace plotdesk
