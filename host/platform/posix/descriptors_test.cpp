// Closing what a door inherits, in a child process of the test's own: the standard three and
// the descriptors kept stay open, every other is closed, with close_range, where the kernel
// refuses it, and one by one.
#include "host/platform/posix/descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tests/refused_call.h"

namespace dvs {
namespace {

bool is_open(int fd) {
  return fcntl(fd, F_GETFD) >= 0;
}

struct CloseCase {
  const char* how;
  void (*close_them)(const std::vector<int>&);
  int refused;  // close_range fails with this errno, or 0
};

void closes_all_but_the_kept(const std::vector<CloseCase>& cases) {
  // Open in the child before the closing: 3 and 4 (a pipe), 20-25 and a high number; kept:
  // 3 (the lowest a board can hand over), 22, 25 and 1000, which is not open at all.
  const std::vector<int> opened = {3, 4, 20, 21, 22, 23, 24, 25, 900};
  const std::vector<int> keep = {25, 22, 1000, 1, -1, 3};
  for (const CloseCase& c : cases) {
    SCOPED_TRACE(c.how);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int ends[2];
      if (pipe(ends) != 0) _exit(100);
      for (int fd : opened)
        if (fd != ends[0] && fd != ends[1] && dup2(ends[0], fd) != fd) _exit(101);
      for (int fd : {0, 1, 2})
        if (!is_open(fd) && dup2(ends[1], fd) != fd) _exit(102);
      if (c.refused && !dvs::testing::refuse_close_range(c.refused)) _exit(103);
      c.close_them(keep);
      // Each wrong descriptor is one bit of the exit status.
      int wrong = 0;
      for (int fd : {0, 1, 2, 3, 22, 25})
        if (!is_open(fd)) wrong |= 1;
      for (int fd : {4, 20, 21, 23, 24, 900})
        if (is_open(fd)) wrong |= 2;
      if (is_open(1000)) wrong |= 4;
      _exit(wrong);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a kept one closed, 2: another left open, 100+: the "
                                         "child could not set up";
  }
}

TEST(Descriptors, EveryInheritedDescriptorButTheKeptOnesIsClosed) {
  closes_all_but_the_kept({{"close_range where the kernel has it", close_inherited_descriptors, 0},
                           {"one by one", close_descriptors_one_by_one, 0}});
}

TEST(Descriptors, WhereCloseRangeIsRefusedTheyAreClosedOneByOne) {
  if (*DVS_EMULATOR) GTEST_SKIP() << "qemu-user installs no seccomp filter for the program it runs";
  closes_all_but_the_kept(
      {{"close_range missing (an old kernel)", close_inherited_descriptors, ENOSYS},
       {"close_range refused (a seccomp filter)", close_inherited_descriptors, EPERM}});
}

TEST(Descriptors, APathThatNamesAnOpenDescriptorGivesItsNumber) {
  const struct {
    std::string path;
    int fd;
  } cases[] = {
      {"/dev/fd/7", 7}, {"/proc/self/fd/12", 12}, {"/dev/fd/0", 0},   {"/dev/ttyS0", -1},
      {"/dev/fd/", -1}, {"/dev/fd/7x", -1},       {"/dev/fd/-3", -1}, {"/dev/fd/1234567890", -1},
      {"dev/fd/7", -1}, {"/proc/1/fd/7", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(descriptor_of_path(c.path), c.fd) << c.path;
}

}  // namespace
}  // namespace dvs
