// The real dvs binary on an 80x25 terminal under tmux (a private server per test): the name
// question, the status row, and the terminal's modes after every way the program ends.
#include <signal.h>

#include "tests/door_in_tmux.h"

namespace {

using namespace dvs::e2e;

class ConsoleEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed: the console is not tried end to end";
  }
};

TEST_F(ConsoleEndToEnd, NameQuestionStatusRowAndTheNameGiven) {
  DoorInTmux door;
  ASSERT_TRUE(eventually([&] { return door.asks_name(); })) << "screen:\n"
                                                            << door.tmux("capture-pane -p -t door");

  std::string status = door.row(25);
  ASSERT_GE(status.size(), 78u) << status;
  EXPECT_EQ(status.substr(29, 23), " Dravons and Slingards ");
  EXPECT_EQ(status.substr(0, 29), std::string(29, ' '));
  auto first = door.time_left();
  ASSERT_TRUE(first.has_value()) << status;
  EXPECT_LE(*first, 480 * 60);
  EXPECT_GT(*first, 479 * 60);
  // The time counts down while the question waits.
  std::optional<int> later;
  EXPECT_TRUE(eventually([&] {
    later = door.time_left();
    return later && *later < *first;
  })) << door.row(25);

  // Once the name is given the visit either ends (nothing of the game yet) or goes on with
  // the name on the status row; then an interrupt ends it.
  door.tmux("send-keys -t door 'kim' Enter");
  ASSERT_TRUE(eventually([&] {
    return door.exit_status().has_value() || door.row(25).rfind("Kim ", 0) == 0;
  })) << door.tmux("capture-pane -p -t door");
  int expected = 0;
  if (!door.exit_status()) {
    pid_t pid = door.door_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGINT), 0);
    expected = 128 + SIGINT;
  }
  ASSERT_TRUE(eventually([&] { return door.exit_status().has_value(); }));
  EXPECT_EQ(door.exit_status(), expected);
  door.expect_modes_restored();
  EXPECT_EQ(door.errors(), expected == 0 ? "" : "dvs: stopped by signal 2 (Interrupt)\n");
}

TEST_F(ConsoleEndToEnd, TerminateInterruptAndHangUpPutTheTerminalBack) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    DoorInTmux door;
    ASSERT_TRUE(eventually([&] { return door.asks_name(); }));
    pid_t pid = -1;
    ASSERT_TRUE(eventually([&] { return (pid = door.door_pid()) > 0; }));
    ASSERT_EQ(kill(pid, sig), 0);
    ASSERT_TRUE(eventually([&] { return door.exit_status().has_value(); }));
    EXPECT_EQ(door.exit_status(), 128 + sig);
    door.expect_modes_restored();
  }
}

// A programmed end: no argument shows the usage and stops; the usage stays on the terminal.
TEST_F(ConsoleEndToEnd, NoArgumentStopsWithTheUsage) {
  DoorInTmux door("");
  ASSERT_TRUE(eventually([&] { return door.exit_status().has_value(); }));
  EXPECT_EQ(door.exit_status(), 1);
  door.expect_modes_restored();
  EXPECT_TRUE(door.kept("Local Console Usage: DVS.EXE /L")) << door.screen();
}

TEST_F(ConsoleEndToEnd, AMissingDropFileSaysWhichAndWhy) {
  DoorInTmux door("DORINFO1.DEF");
  ASSERT_TRUE(eventually([&] { return door.exit_status().has_value(); }));
  EXPECT_EQ(door.exit_status(), 1);
  door.expect_modes_restored();
  EXPECT_NE(door.errors().find("DORINFO1.DEF: no such file"), std::string::npos) << door.errors();
}

}  // namespace
