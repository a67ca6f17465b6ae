/*
 * Checks the status screen and the turn cycle with scripted keys, comparing both the bytes sent to
 * a remote caller and the characters and colours on the local screen. A test picks a remote or
 * local visit, fills in known_state, scripts its keys or attaches a Watcher, and only then draws
 * the screen or runs the cycle. Because play_until_game_ends returns only when an action ends the
 * game, the other cycle tests leave it by exception: ScriptEnded when a prompt finds no more keys,
 * or Stopped thrown by a Watcher as a banner is drawn. Both must pass through the cycle uncaught.
 */
#include "game/turn_cycle.h"

#include <functional>
#include <string>
#include <vector>

#include "game/state.h"
#include "host/control.h"
#include "host/visit_state.h"
#include "tests/fixture.h"

namespace dvs::testing {
namespace {

const std::string esc = "\x1b[";

// 55 columns: left piece, 26 lines, middle piece, 26 lines, right piece.
std::string border(int left, int middle, int right) {
  // The pieces are given as byte values above 127, which do not fit a signed char, hence the casts
  // here and below.
  std::string s(1, static_cast<char>(left));
  s += std::string(26, '\xCD') + static_cast<char>(middle) + std::string(26, '\xCD');
  return s + static_cast<char>(right);
}
// The count must not be negative: the cast to size_t would turn it into an enormous length.
std::string blocks(int n) {
  return std::string(static_cast<size_t>(n), '\xFE');
}

// Watches what is written to the local screen and acts when a text goes by: types a key for
// the person, or stops the run (to end a test at a chosen point of the cycle).
class Watcher : public ScreenView {
 public:
  // The screen is borrowed, so it must outlive the Watcher. The view is a plain pointer to this
  // object, and the destructor takes it back so that later output does not reach a dead Watcher.
  Watcher(Screen& screen, std::string trigger, std::function<void()> act)
      : screen_(screen), trigger_(std::move(trigger)), act_(std::move(act)) {
    screen_.set_view(this);
  }
  ~Watcher() override { screen_.set_view(nullptr); }
  void put(int, int, std::string_view text, uint8_t, uint8_t) override {
    // The trigger must lie within the text of a single call; one split over two calls is not
    // noticed. Position and colour play no part.
    if (!fired_ && text.find(trigger_) != std::string_view::npos) {
      // Set before acting, because act_ may throw: the Watcher then still counts as fired, and a
      // second appearance of the text does not act again.
      fired_ = true;
      act_();
    }
  }
  void scroll_up() override {}
  void cursor(int, int) override {}
  void bell() override {}
  void flush() override {}
  bool fired() const { return fired_; }

 private:
  Screen& screen_;
  std::string trigger_;
  std::function<void()> act_;
  bool fired_ = false;
};

// A type of its own, so that a stop at the chosen banner cannot be mistaken for a script that ran
// out of keys too early.
struct Stopped {};

class StatusScreen : public DoorTest {
 protected:
  // The strengths follow from one point for each 500 kastle points and one for each 750 soldiers:
  // 17500/500 + 3750/750 = 35 + 5 = 40, and 5000/500 + 1500/750 = 10 + 2 = 12. The values of a
  // Side stand in the order of the table's rows, from score to food.
  void known_state() {
    war().game.player_turn = true;
    war().game.month = 7;
    visit().profile.ruler_name = "King Arthur";
    war().player = Side{0, 17500, 3750, 15000, 250, 1, 3, 15, 20000, 250000};    // strength 40
    war().computer = Side{120, 5000, 1500, 9000, 210, 0, 2, 20, 18000, 200000};  // strength 12
  }

  int row_showing(const std::string& text) const {
    // Rows count from 1 and the topmost match wins, so an older table left higher on the screen
    // would be found first.
    for (int r = 1; r <= 24; ++r)
      if (fake->screen.row_text(r).find(text) != std::string::npos) return r;
    // Not a valid row, so callers assert that the result is above 0 before they use it.
    return -1;
  }

  // The colours of the bar on a row, as runs of (count, local colour), from column 8.
  std::vector<std::pair<int, int>> bar_runs(int row) const {
    std::vector<std::pair<int, int>> runs;
    // The label and the left frame take columns 1 to 7. The walk ends at the first cell that is no
    // block, so a bar of strength 0 gives an empty list.
    for (int c = 8; c <= 55 && fake->screen.cell(row, c).ch == 0xFE; ++c) {
      int colour = fake->screen.cell(row, c).colour;
      // A new colour opens a run with count 0 and the next line counts the cell, so 10 red and 2
      // yellow blocks give {10, 12}, {2, 14}.
      if (runs.empty() || runs.back().second != colour) runs.push_back({0, colour});
      ++runs.back().first;
    }
    return runs;
  }
};

TEST_F(StatusScreen, SendsTheFramedTableByteForByte) {
  remote();
  known_state();

  draw_status_screen();

  const std::string v(1, '\xBA');
  std::string want;
  want += esc + "0;36;40m\r\n";
  want += esc + "0;37;40;1m*  Your Turn  *            " + esc + "0;31;40;1m*  Month # 7  *\r\n";
  want += esc + "0;31;40m\r\n";
  want += esc + "0;32;40m" + border(201, 203, 187) + "\r\n";
  want += v + "  King Arthur             " + v + "  King Computer           " + v + "\r\n";
  // The middle piece depends on the divider between the columns: 203 where it begins below the
  // border, 202 where it ends above it. The two bar rows have no divider, so this border has 202
  // and the one under the bars has 203.
  want += border(204, 202, 185) + "\r\n";
  // Blocks 1 to 10 are red, 11 to 20 yellow and the rest green. Label, bar and filler fill the
  // row: 7 columns, then 40 blocks and 7 blanks, then the right frame, 55 in all.
  want += v + " You: " + esc + "0;31;40;1m" + blocks(10) + esc + "0;33;40;1m" + blocks(10) + esc +
          "0;32;40;1m" + blocks(20) + esc + "0;32;40m" + std::string(7, ' ') + v + "\r\n";
  // Strength 12 stops within the yellow part, so no green colour code is sent for an empty piece;
  // the filler grows to 47 - 12 = 35 blanks.
  want += v + " Him: " + esc + "0;31;40;1m" + blocks(10) + esc + "0;33;40;1m" + blocks(2) + esc +
          "0;32;40m" + std::string(35, ' ') + v + "\r\n";
  want += border(204, 203, 185) + "\r\n";
  const char* rows[][2] = {
      {"  Score..........: 0      ", "  Score..........: 120    "},
      {"  Kastle Points..: 17500  ", "  Kastle Points..: 5000   "},
      {"  Soldiers.......: 3750   ", "  Soldiers.......: 1500   "},
      {"  Civilians......: 15000  ", "  Civilians......: 9000   "},
      {"  Dravons........: 250    ", "  Dravons........: 210    "},
      {"  Slingards......: 1      ", "  Slingards......: 0      "},
      {"  Assassins......: 3      ", "  Assassins......: 2      "},
      {"  Guards.........: 15     ", "  Guards.........: 20     "},
      {"  Gold...........: 20000  ", "  Gold...........: 18000  "},
      {"  Months of Food.: 11.11  ", "  Months of Food.: 16.66  "},
  };
  for (auto& row : rows) want += v + row[0] + v + row[1] + v + "\r\n";
  want += border(200, 202, 188) + "\r\n";
  EXPECT_EQ(sent(), want);

  // The local screen shows the same characters, the frame in green, the labels in bold.
  int top = row_showing(border(201, 203, 187));
  // The offsets from the top border are fixed: the banner two rows above it, the bars at 3 and 4,
  // the bottom border at 16. Without a top border they would mean nothing, so the test stops here.
  ASSERT_GT(top, 0);
  EXPECT_EQ(fake->screen.row_text(top - 2).substr(0, 42),
            "*  Your Turn  *            *  Month # 7  *");
  // The local screen numbers its colours differently from the codes sent: bold 37 is 15 here, bold
  // 31 is 12, plain 32 is 2 and plain 36 is 3.
  EXPECT_EQ(fake->screen.cell(top - 2, 1).colour, 15);
  EXPECT_EQ(fake->screen.cell(top - 2, 28).colour, 12);
  EXPECT_EQ(fake->screen.row_text(top + 3).substr(0, 55),
            v + " You: " + blocks(40) + "       " + v);
  EXPECT_EQ(fake->screen.row_text(top + 16).substr(0, 55), border(200, 202, 188));
  for (int r = top; r <= top + 16; ++r) {
    // Position 54 counts from 0 and is column 55, the right frame: nothing may be drawn beyond it.
    EXPECT_EQ(fake->screen.row_text(r).find_last_not_of(' '), 54u) << "row " << r;
    EXPECT_EQ(fake->screen.cell(r, 1).colour, 2) << "row " << r;
    EXPECT_EQ(fake->screen.cell(r, 55).colour, 2) << "row " << r;
  }
  EXPECT_EQ(bar_runs(top + 3), (std::vector<std::pair<int, int>>{{10, 12}, {10, 14}, {20, 10}}));
  EXPECT_EQ(bar_runs(top + 4), (std::vector<std::pair<int, int>>{{10, 12}, {2, 14}}));
}

TEST_F(StatusScreen, KingComputersTurnTurnsTheBannerAndTheFrameCyan) {
  remote();
  known_state();
  war().game.player_turn = false;
  war().game.month = 8.5f;  // the banner shows whole months

  draw_status_screen();

  // On his turn the two halves of the banner change places, the month coming first. The blank line
  // after it takes the colour of the last half without bold, so it is 37 here and 31 on the
  // player's turn.
  std::string want_banner = esc + "0;31;40;1m*  Month # 8  *            " + esc +
                            "0;37;40;1m*  King Computer's Turn  *\r\n" + esc + "0;37;40m\r\n" +
                            esc + "0;36;40m" + border(201, 203, 187);
  EXPECT_NE(sent().find(want_banner), std::string::npos);
  int top = row_showing(border(201, 203, 187));
  ASSERT_GT(top, 0);
  EXPECT_EQ(fake->screen.cell(top - 2, 1).colour, 12);
  EXPECT_EQ(fake->screen.cell(top - 2, 28).colour, 15);
  for (int r = top; r <= top + 16; ++r) EXPECT_EQ(fake->screen.cell(r, 1).colour, 3);
}

// Strengths on both sides and the bars they draw: (blocks, local colour) runs. Bright red 12
// (28 blinking), bright yellow 14, bright green 10.
TEST_F(StatusScreen, BarsAtManyStrengths) {
  using Runs = std::vector<std::pair<int, int>>;
  // A bar holds at most 46 blocks, which leaves one blank before the frame. While the longer one
  // exceeds that, both bars and the ten-block colour parts shrink by a quarter, fractions dropped:
  // 47 * 0.75 = 35.25 gives 35, and 10 * 0.75 gives parts of 7. A bar shorter than its red part
  // blinks, so strength 10 is steady at full scale but blinks as 3 blocks against a part of 4.
  struct Case {
    int mine, his;
    Runs you, him;
  } cases[] = {
      {0, 9, {}, {{9, 28}}},
      {10, 11, {{10, 12}}, {{10, 12}, {1, 14}}},
      {20, 25, {{10, 12}, {10, 14}}, {{10, 12}, {10, 14}, {5, 10}}},
      {46, 1, {{10, 12}, {10, 14}, {26, 10}}, {{1, 28}}},
      // One shrink: 35 and 9 at scale 0.75, red parts of 7.
      {47, 12, {{7, 12}, {7, 14}, {21, 10}}, {{7, 12}, {2, 14}}},
      // Three shrinks: 100 -> 75 -> 56 -> 42 and 10 -> 7 -> 5 -> 3 at scale 0.421875.
      {100, 10, {{4, 12}, {4, 14}, {34, 10}}, {{3, 28}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mine) + " against " + std::to_string(c.his));
    remote();
    known_state();
    war().player.soldiers = 0;
    war().player.kastle_points = c.mine * 500.0f + 499;  // just below the next whole strength
    war().computer.soldiers = 749;                       // less than one strength point
    war().computer.kastle_points = c.his * 500.0f;

    draw_status_screen();

    int you = row_showing(" You: ");
    ASSERT_GT(you, 0);
    EXPECT_EQ(bar_runs(you), c.you);
    EXPECT_EQ(bar_runs(you + 1), c.him);
    for (int r : {you, you + 1}) {
      std::string row = fake->screen.row_text(r);
      EXPECT_EQ(row.find_last_not_of(' '), 54u);
      EXPECT_EQ(row[54], '\xBA');
      EXPECT_EQ(fake->screen.cell(r, 54).colour, 2);  // the filler in the frame colour
    }
    // Blank lines and the banner, which starts with an asterisk, are exempt; every other line must
    // be exactly as wide as the frame, whatever the lengths of the bars.
    for (const std::string& line : sent_lines()) {
      if (line.empty() || line[0] == '*') continue;
      EXPECT_EQ(line.size(), 55u) << line;
    }
  }
}

TEST_F(StatusScreen, MonthsOfFoodAtItsLimits) {
  // The values follow food / (2 * soldiers + civilians + 0.0001): 250000 / (7500 + 15000) = 11.11.
  // The small term keeps the division defined when there is nobody to feed. Results below a tenth
  // become 0, and those from 9999 up become 99999.
  struct Case {
    float food, soldiers, civilians;
    float value;
    const char* shown;
  } cases[] = {
      {250000, 3750, 15000, 11.111111f, " 11.11"},
      {0, 3750, 15000, 0, " 0"},
      {100, 0, 0, 99999, " 99999"},         // nobody to feed
      {1, 0, 10, 0, " 0"},                  // just below a tenth
      {1, 0, 9, 1.0f / 9.0001f, " .1111"},  // just above
      {9999, 0, 1, 9998.0f, " 9998"},
      {19998, 1, 0, 9998.995f, " 9998."},  // the 0.0001 keeps it below 9999
      {20000, 0, 2, 99999, " 99999"},      // 9999.5
      {125, 0.5f, 0, 124.9875f, " 124.9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.food) + " sacks");
    Side side;
    side.food = c.food;
    side.soldiers = c.soldiers;
    side.civilians = c.civilians;
    // The tolerance is relative, so where 0 is expected it is 0 too and the result must be exactly
    // 0, not merely small.
    EXPECT_NEAR(months_of_food(side), c.value, c.value * 1e-4f);

    install(false);
    known_state();
    war().player.food = c.food;
    war().player.soldiers = c.soldiers;
    war().player.civilians = c.civilians;
    draw_status_screen();
    int row = row_showing("Months of Food.:");
    ASSERT_GT(row, 0);
    // Eight characters from position 19 are the rest of the left cell after the label. The
    // expected text is padded to that width, which also proves that the number is cut to five
    // characters (9998. or .1111) with only blanks behind it.
    EXPECT_EQ(fake->screen.row_text(row).substr(19, 8),
              (c.shown + std::string(8, ' ')).substr(0, 8));
  }
}

TEST_F(StatusScreen, TypeAheadCutsTheRemoteDrawingShortAndIsTheCommand) {
  struct Case {
    const char* trigger;
    const char* last_shown;
    const char* not_shown;
  } cases[] = {
      {"Soldiers.......:", "Soldiers.......:", "Civilians......:"},
      {" You: ", " You: ", " Him: "},  // cut after the blocks, before the filler
      {"*  Your Turn", "*  Your Turn", "King Arthur"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trigger);
    remote();
    known_state();
    // The key arrives at the current clock time, while the trigger text is being drawn, so the
    // drawing has begun and the key counts as type-ahead.
    Watcher typist(fake->screen, c.trigger, [&] { line().script.at(clock().absolute, "?"); });

    EXPECT_THROW(play_until_game_ends(), ScriptEnded);  // at the second prompt

    ASSERT_TRUE(typist.fired());
    std::string text = sent_text();
    size_t help = text.find("A - Send Assassin");
    ASSERT_NE(help, std::string::npos) << "the typed key was taken as the command";
    EXPECT_LT(text.find(c.last_shown), help);
    // A text that never appears gives npos, the largest position, so this holds when it was not
    // drawn at all. The check above fails in that case, as it should, because its text must have
    // been drawn.
    EXPECT_GT(text.find(c.not_shown), help);
    EXPECT_EQ(text.find('\xC8'), std::string::npos) << "no bottom border";
    EXPECT_NE(text.find("-=> ?\r\n"), std::string::npos);
  }
}

TEST_F(StatusScreen, DrawnInFullOnTheConsoleAndWhenTheGameIsOver) {
  for (bool over : {false, true}) {
    SCOPED_TRACE(over ? "game over, remote" : "local console");
    install(over);
    known_state();
    war().game.game_over = over;
    // The key comes from whoever is playing: the line for the remote visit, the keyboard for the
    // local one. The drawing is called directly, so an AbandonDisplay would escape into the test
    // and fail it.
    Watcher typist(fake->screen, "Soldiers.......:", [&] {
      (over ? line().script : keyboard().script).at(clock().absolute, "?");
    });

    draw_status_screen();

    ASSERT_TRUE(typist.fired());
    EXPECT_TRUE(screen_shows("Months of Food.:"));
    EXPECT_TRUE(screen_shows(border(200, 202, 188)));
    if (over) {
      EXPECT_NE(sent_text().find(border(200, 202, 188)), std::string::npos);
    }
  }
}

TEST_F(StatusScreen, ALocalKeyTypedDuringTheDrawingIsStillTheCommand) {
  known_state();
  Watcher typist(fake->screen,
                 "Guards.........:", [&] { keyboard().script.at(clock().absolute, "?"); });
  // The script holds a single key: it answers the first prompt with the help, and the run ends at
  // the second.
  EXPECT_THROW(play_until_game_ends(), ScriptEnded);
  EXPECT_TRUE(screen_shows(border(200, 202, 188)));
  EXPECT_TRUE(screen_shows("[ENTER] - Redraw Main Screen"));
}

TEST_F(StatusScreen, KeysTypedBeforeTheDrawingAreDiscarded) {
  remote();
  known_state();
  // Due before the drawing starts, unlike the keys typed by a Watcher. It must neither cut the
  // table short nor answer the prompt, so the script has already run out at the first prompt.
  line().script.at(clock().absolute, "?");
  EXPECT_THROW(play_until_game_ends(), ScriptEnded);
  EXPECT_TRUE(screen_shows(border(200, 202, 188)));
  EXPECT_FALSE(screen_shows("A - Send Assassin"));
}

// Derived for known_state and the screen helpers; the tests of StatusScreen are not run again for
// it.
class TurnCycle : public StatusScreen {};

TEST_F(TurnCycle, AUsedTurnUpdatesThePlayersSideThenHandsOver) {
  remote();
  known_state();
  war().game.month = 1;
  fake->end_when_script_ends = false;  // the key waits run out by themselves
  line().script.answer("P");
  // His banner is the first sign that the turn has passed, so the state is checked at that moment,
  // before he makes a move that could change the figures compared below.
  Watcher stop(fake->screen, "King Computer's Turn", [&] {
    EXPECT_FALSE(war().game.player_turn);
    throw Stopped{};
  });

  EXPECT_THROW(play_until_game_ends(), Stopped);

  EXPECT_EQ(war().game.month, 2);
  // The newcomers are a hundredth of the side's kastle points: 17500 / 100 = 175 here, and 1000 /
  // 100 = 10 in the next test. The other side's civilians must stay as they were.
  EXPECT_EQ(war().player.civilians, 15175);  // the player's side was updated
  EXPECT_EQ(war().computer.civilians, 9000);
  std::string text = sent_text();
  size_t ponder = text.find("You sit on your throne and ponder the war.");
  size_t update = text.find("* 175 civilians have immigrated to your kastle.");
  size_t banner = text.find("*  Month # 2  *");
  ASSERT_NE(ponder, std::string::npos);
  EXPECT_LT(ponder, update);
  EXPECT_LT(update, banner);
  EXPECT_NE(update, std::string::npos);
  EXPECT_NE(banner, std::string::npos);
}

TEST_F(TurnCycle, KingComputersTurnEndsWithHisUpdateAndHandsBack) {
  remote();
  known_state();
  war().game.month = 1;
  war().game.player_turn = false;
  war().computer = Side{0, 1000, 0, 0, 0, 0, 0, 0, 0, 100};  // nothing he can do
  // No key is scripted at all, so the waits during his turn have to run out; otherwise the run
  // would end before the player's banner.
  fake->end_when_script_ends = false;
  Watcher stop(fake->screen, "*  Your Turn  *", [&] {
    EXPECT_TRUE(war().game.player_turn);
    throw Stopped{};
  });

  EXPECT_THROW(play_until_game_ends(), Stopped);

  EXPECT_EQ(war().game.month, 2);
  EXPECT_EQ(war().computer.civilians, 10);  // his side was updated: 10 immigrants
  EXPECT_EQ(war().player.civilians, 15000);
  std::string text = sent_text();
  size_t his = text.find("* 10 civilians have immigrated to King Computer's kastle.");
  ASSERT_NE(his, std::string::npos);
  EXPECT_LT(text.find("King Computer's Turn"), his);
}

TEST_F(TurnCycle, EnterRedrawsAndOtherKeysOnlyAskAgain) {
  remote();
  known_state();
  line().script.answer("\r");
  line().script.answer("x");
  line().script.answer("?");

  EXPECT_THROW(play_until_game_ends(), ScriptEnded);

  EXPECT_EQ(war().game.month, 7);
  EXPECT_TRUE(war().game.player_turn);
  std::string text = sent_text();
  const std::string prompt = "*  A,C,D,F,K,P,Q,R,S,T,Z,$ or ? for Help -=> ";
  size_t first = text.find("*  Your Turn  *");
  size_t second = text.find("*  Your Turn  *", first + 1);
  // This must stop the test: the next search starts at second + 1, which would wrap to 0 if
  // nothing had been found.
  ASSERT_NE(second, std::string::npos) << "Enter draws the screen again";
  EXPECT_EQ(text.find("*  Your Turn  *", second + 1), std::string::npos);
  // The unknown key: echoed, one blank line, the prompt again; no message.
  size_t x = text.find(prompt + "X\r\n");
  ASSERT_NE(x, std::string::npos);
  // Three characters are skipped, the echoed capital X and its line end; the seven that follow are
  // the blank line and the start of the next prompt.
  EXPECT_EQ(text.substr(x + prompt.size() + 3, 7), "\r\nTime:");
  EXPECT_NE(text.find(prompt + "?\r\n\r\nA - Send Assassin"), std::string::npos);
}

// A chat held while the prompt waits: the caller gets the status screen and the prompt again,
// and the next question waits for him (nothing is answered on his behalf).
TEST_F(TurnCycle, AChatAtThePromptDrawsTheScreenAgainAndWaitsForTheCaller) {
  remote();
  known_state();
  visit().run.sysop_first_name = "Sysop";
  keyboard().script.answer_keys({keys::f10});
  line().script.answer("");
  line().script.answer("hi\x1b");
  line().script.answer("d");  // draft: its quantity question reads a line
  EXPECT_THROW(play_until_game_ends(), ScriptEnded);

  std::string text = sent_text();
  size_t chat_end = text.find("Chat mode terminated\r\n");
  ASSERT_NE(chat_end, std::string::npos) << text;
  // The search starts at the end of the chat, since the banner drawn before it would match as
  // well. The prompt below is likewise sought only from the redrawn screen on.
  size_t redrawn = text.find("*  Your Turn  *", chat_end);
  ASSERT_NE(redrawn, std::string::npos) << "the status screen again";
  const std::string prompt = "*  A,C,D,F,K,P,Q,R,S,T,Z,$ or ? for Help -=> ";
  EXPECT_NE(text.find(prompt + "D\r\n", redrawn), std::string::npos) << text.substr(redrawn);
  // The draft's question was asked and is still waiting: the script ended there.
  EXPECT_EQ(war().player.soldiers, 3750);
  // Nothing typed during the chat may stay queued, or it would answer the draft's question.
  EXPECT_TRUE(visit().in.type_ahead.empty());
}

TEST_F(TurnCycle, ACommandThatEndsTheGameLeavesTheCycle) {
  known_state();
  keyboard().script.answer("Q");
  keyboard().script.answer("Y");
  // Called without an expected exception: it has to return by itself. The month and the side to
  // move stay unchanged, so quitting skips the end-of-turn update and the handover.
  play_until_game_ends();
  EXPECT_TRUE(war().game.player_quit);
  EXPECT_EQ(war().game.month, 7);
  EXPECT_TRUE(war().game.player_turn);
}

}  // namespace
}  // namespace dvs::testing
