// The real dvs binary's own terminal under tmux: what it leaves there when it ends, and a
// terminal too small for the 80x25 screen.
#include <signal.h>

#include "tests/door_in_tmux.h"

namespace {

using namespace dvs::e2e;

class TerminalEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed: the terminal is not tried end to end";
  }
};

constexpr const char* too_small = "dvs needs a terminal of at least 80 columns and 25 rows";

// The terminal's text with the lines it wrapped joined again.
bool says(DoorInTmux& door, const std::string& text) {
  return door.tmux("capture-pane -p -J -t door").find(text) != std::string::npos;
}

TEST_F(TerminalEndToEnd, TheLastLinesStayAfterTheEnd) {
  DoorInTmux door;
  ASSERT_TRUE(eventually([&] { return door.asks_name(); })) << door.screen();
  pid_t pid = door.door_pid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_TRUE(eventually([&] { return door.exit_status().has_value(); }));
  EXPECT_EQ(door.exit_status(), 128 + SIGTERM);
  door.expect_modes_restored();
  // The question is still there to read, as plain text on the normal screen; the status row,
  // which belongs to the running door, is not.
  EXPECT_TRUE(eventually([&] { return door.kept("What is your REAL name? -=>"); }))
      << door.screen();
  EXPECT_FALSE(door.kept("Dravons and Slingards")) << door.screen();
}

TEST_F(TerminalEndToEnd, ATerminalTooSmallIsToldSoUntilItIsBigEnough) {
  DoorInTmux door("/L", "", "", 70, 20);
  ASSERT_TRUE(eventually([&] { return says(door, too_small); })) << door.screen();
  EXPECT_TRUE(says(door, std::string(too_small) + "; this one has 70x20")) << door.screen();
  EXPECT_FALSE(door.shows("Dravons and Slingards")) << door.screen();
  EXPECT_FALSE(door.shows("REAL name")) << door.screen();

  // Made big enough, the terminal gets the whole screen: the question asked meanwhile and the
  // status row in its place.
  door.resize(80, 25);
  ASSERT_TRUE(eventually([&] { return door.asks_name(); })) << door.screen();
  EXPECT_TRUE(eventually([&] { return door.row(25).find(" Dravons and Slingards ") == 29; }))
      << door.screen();
  EXPECT_FALSE(says(door, too_small));

  // One row short is too small again; the game goes on meanwhile and takes the name.
  door.resize(80, 24);
  ASSERT_TRUE(eventually([&] { return says(door, "this one has 80x24"); })) << door.screen();
  EXPECT_FALSE(door.shows("Dravons and Slingards")) << door.screen();
  door.send("'kim' Enter");
  door.resize(80, 25);
  ASSERT_TRUE(eventually([&] {
    return door.exit_status().has_value() || door.row(25).rfind("Kim ", 0) == 0;
  })) << door.screen();

  if (!door.exit_status()) {
    pid_t pid = door.door_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
  }
  ASSERT_TRUE(eventually([&] { return door.exit_status().has_value(); }));
  door.expect_modes_restored();
}

}  // namespace
