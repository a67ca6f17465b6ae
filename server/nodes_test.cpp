// Node numbers on the real disk: the lowest free one, none when all are busy, and a node given
// back when its holder lets it go or is killed outright.
#include "server/nodes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace dvs {
namespace {

namespace fs = std::filesystem;

class NodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/dvs-nodes-XXXXXX";
    folder_ = mkdtemp(dir_template);
    before_ = fs::current_path();
    fs::current_path(folder_);
    files_ = make_disk_files();
  }
  void TearDown() override {
    fs::current_path(before_);
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  fs::path folder_, before_;
  std::unique_ptr<Files> files_;
};

TEST_F(NodesTest, TakesTheLowestFreeNodeUpToTheLimit) {
  HeldNode one = take_node(*files_, 3);
  HeldNode two = take_node(*files_, 3);
  HeldNode three = take_node(*files_, 3);
  EXPECT_EQ(one.node, 1);
  EXPECT_EQ(two.node, 2);
  EXPECT_EQ(three.node, 3);
  HeldNode none = take_node(*files_, 3);
  EXPECT_EQ(none.node, 0);
  EXPECT_EQ(none.busy, 3);
  EXPECT_TRUE(none.unusable.empty());  // busy is no fault
  EXPECT_TRUE(fs::exists(folder_ / "DVS-node2.lck"));
  two.lock.reset();
  HeldNode again = take_node(*files_, 3);
  EXPECT_EQ(again.node, 2);
  EXPECT_EQ(take_node(*files_, 4).node, 4);
}

// A node's lock file that is not a file is passed over, and each one is named with its reason.
TEST_F(NodesTest, ALockFileThatCannotBeUsedIsPassedOver) {
  fs::create_directory(folder_ / "DVS-node1.lck");
  ASSERT_EQ(mkfifo((folder_ / "DVS-node3.lck").c_str(), 0600), 0);
  HeldNode held = take_node(*files_, 3);
  EXPECT_EQ(held.node, 2);
  EXPECT_EQ(held.unusable.size(), 1u);
  HeldNode none = take_node(*files_, 3);
  EXPECT_EQ(none.node, 0);
  EXPECT_EQ(none.busy, 1);
  ASSERT_EQ(none.unusable.size(), 2u);
  EXPECT_EQ(none.unusable[0], "open DVS-node1.lck: not a regular file (a folder)");
  EXPECT_EQ(none.unusable[1], "open DVS-node3.lck: not a regular file (a named pipe)");
  EXPECT_EQ(unusable_text(none.unusable),
            "open DVS-node1.lck: not a regular file (a folder); open DVS-node3.lck: not a "
            "regular file (a named pipe)");
  std::vector<std::string> many(5, "open x: y");
  EXPECT_EQ(unusable_text(many), "open x: y; open x: y; open x: y (and 2 more)");
}

// Another process holds node 1 until it is killed with SIGKILL: the kernel gives it back.
TEST_F(NodesTest, AKilledHolderGivesItsNodeBack) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    HeldNode held = take_node(*make_disk_files(), 2);
    char node = static_cast<char>('0' + held.node);
    if (write(ready[1], &node, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char node = 0;
  ASSERT_EQ(read(ready[0], &node, 1), 1);
  close(ready[0]);
  EXPECT_EQ(node, '1');
  EXPECT_EQ(take_node(*files_, 1).node, 0);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(take_node(*files_, 1).node, 1);
}

}  // namespace
}  // namespace dvs
