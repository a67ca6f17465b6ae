#include "host/platform/posix/console_keyboard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace dvs {
namespace {

constexpr int esc = 27;

TEST(ConsoleKeyboard, ReadsAPipeToItsEnd) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string bytes = "ab\n\x1b[21~\x1b";
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fds[1]);
  ConsoleKeyboard kb(fds[0], false);
  EXPECT_EQ(kb.poll_fd(), fds[0]);
  std::vector<int> got;
  while (auto key = kb.read_key()) got.push_back(key->code);
  EXPECT_EQ(got, (std::vector<int>{'a', 'b', 13, keys::f10, esc}));
  // The end has been seen: the descriptor is no longer watched and there are no more keys.
  EXPECT_FALSE(kb.read_key().has_value());
  EXPECT_EQ(kb.poll_fd(), -1);
  EXPECT_FALSE(kb.hung_up());
  close(fds[0]);
}

TEST(ConsoleKeyboard, NothingWaitingIsNoKey) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ConsoleKeyboard kb(fds[0], false);
  EXPECT_FALSE(kb.read_key().has_value());
  EXPECT_EQ(kb.poll_fd(), fds[0]);  // still open: keys may come later
  ASSERT_EQ(write(fds[1], "q", 1), 1);
  EXPECT_EQ(kb.read_key(), Key{'q'});
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace dvs
