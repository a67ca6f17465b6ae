/*
 * Plays whole endings on a faked host and checks what the player sees and hears: which stories
 * appear and in what order, their colours, the tunes, the seconds spent and the closing status
 * screen. Each test sets the strengths and flags that decide the outcome, calls endings() once per
 * case, and then reads the results. Local text comes from a recorder attached to the screen, while
 * text for the caller comes from sent(), which needs a position built with a line. Tests with
 * several cases rebuild the position before each one, so that texts and tunes don't carry over.
 */
#include "game/endings.h"

#include <string>
#include <vector>

#include "game/commands.h"
#include "game/state.h"
#include "host/sound.h"
#include "host/visit_state.h"
#include "tests/fixture.h"

namespace dvs::testing {
namespace {

// Opening bytes of an ANSI colour sequence; the tests append the parameters and the text expected
// right behind them.
const std::string esc = "\x1b[";

class Endings : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    fresh_state(false);
  }
  // Rebuilds the whole position, so a loop can call it once per case. The recorder is detached
  // before install() and attached after it, with its pieces cleared between, so only text written
  // from then on counts. Pass true when the test reads what the caller receives.
  void fresh_state(bool with_line) {
    if (fake) fake->screen.set_view(nullptr);
    install(with_line);
    written.pieces.clear();
    fake->screen.set_view(&written);
    war().game.player_turn = true;
    war().game.month = 12;
    visit().profile.ruler_name = "King Arthur";
    // Both sides have soldiers and kastle points above zero, so a test that changes neither gets
    // an assassination. Which side falls depends on player_won alone.
    war().player = Side{0, 17500, 3750, 15000, 250, 1, 3, 15, 20000, 250000};
    war().computer = Side{0, 16000, 3000, 14000, 240, 0, 2, 12, 19000, 240000};
    // The army's victory story plays its volleys only with sound on, so the tune lists below rely
    // on this.
    visit().sound.local_sound = true;
    fake->end_when_script_ends = false;  // the key wait runs out by itself
  }

  // Where each text was written on the local screen, in order; -1 when never.
  std::vector<int> rows_of(const std::vector<std::string>& texts) {
    // The numbers are positions in the list of written pieces, not screen rows, so a larger one
    // means written later.
    std::vector<int> rows;
    for (const std::string& t : texts) rows.push_back(written.index_of(t));
    return rows;
  }
  bool was_shown(const std::string& text) const { return written.index_of(text) >= 0; }

  // Everything written to the local screen, which the final status screen scrolls away.
  struct Recorder : ScreenView {
    std::vector<std::string> pieces;
    Screen* screen = nullptr;
    void put(int, int, std::string_view text, uint8_t, uint8_t) override {
      // The text is copied because a string_view doesn't keep its characters alive after the call.
      pieces.emplace_back(text);
    }
    void scroll_up() override {}
    void cursor(int, int) override {}
    void bell() override {}
    void flush() override {}
    // Finds the first piece that contains the text. A text split over two writes isn't found, and
    // two texts within one piece get the same index.
    int index_of(const std::string& text) const {
      for (size_t i = 0; i < pieces.size(); ++i)
        if (pieces[i].find(text) != std::string::npos) return static_cast<int>(i);
      return -1;
    }
  } written;
  // The recorder is a member of this fixture, so the screen must let go of it before the fixture
  // is destroyed.
  void TearDown() override {
    fake->screen.set_view(nullptr);
    DoorTest::TearDown();
  }
};

using V = std::vector<int>;
// The round brackets matter: they ask for that many copies of the tune, where braces would make a
// list of the two numbers.
V repeat(int tune, int times) {
  return std::vector<int>(times, tune);
}
// Joins two tune lists, so that an expected sequence can be written in the order it is played.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::string assassin_story = "Stealthily, quietly, your assassin creeps";
const std::string kastle_story = "A great cloud of dust and debris flies into the air";
const std::string army_story = "King Computer's army lay in ruins upon the battle field.";
const std::string smile = "You smile in grim satisfaction at the hard-won spoils of victory!";
// Holds the complete line, since one test counts the pieces equal to it. The other texts are only
// searched for as parts of a piece.
const std::string hail = "Hail to the new King of the empire!";

// Each tune list starts with the 7 from endings() and closes with the 7 of the hail. Between them
// the assassin adds 1, five 4s and 8, the kastle five 4s, and the army 5 x 3 = 15 more 4s. The
// last case has half a soldier: above 0 for the assassin, below 1 for the army, so both stories
// are due.
TEST_F(Endings, VictoryStories) {
  struct Case {
    const char* name;
    float his_soldiers, his_kastle_points;
    std::vector<std::string> shown, not_shown;
    std::vector<int> tunes;
  } cases[] = {
      {"assassination",
       3000,
       16000,
       {assassin_story, hail},
       {kastle_story, army_story, smile},
       V{7, 1} + repeat(4, 5) + V{8, 7}},
      {"kastle",
       3000,
       0,
       {kastle_story, hail},
       {assassin_story, army_story},
       V{7} + repeat(4, 5) + V{7}},
      {"army",
       0,
       16000,
       {army_story, smile, hail},
       {assassin_story, kastle_story},
       V{7} + repeat(4, 15) + V{7}},
      {"kastle and army at once",
       0,
       0,
       {kastle_story, army_story, smile, hail},
       {assassin_story},
       V{7} + repeat(4, 5) + repeat(4, 15) + V{7}},
      {"assassin after his army fell",
       0.5f,
       16000,
       {assassin_story, army_story, smile, hail},
       {kastle_story},
       V{7, 1} + repeat(4, 5) + V{8} + repeat(4, 15) + V{7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_state(false);
    war().game.player_won = true;
    war().computer.soldiers = c.his_soldiers;
    war().computer.kastle_points = c.his_kastle_points;

    endings();

    std::vector<int> rows = rows_of(c.shown);
    // An index of -1 means the text never appeared. The strict comparison then proves that the
    // stories came in the listed order.
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_GE(rows[i], 0) << c.shown[i];
      if (i > 0) {
        EXPECT_GT(rows[i], rows[i - 1]) << c.shown[i];
      }
    }
    for (const std::string& t : c.not_shown) EXPECT_FALSE(was_shown(t)) << t;
    int hails = 0;
    // Adds one for each piece that is exactly the hail, so a second hail would be noticed even
    // though index_of() stops at the first.
    for (const std::string& piece : written.pieces) hails += piece == hail;
    EXPECT_EQ(hails, 1);
    EXPECT_EQ(tune_numbers(), c.tunes);
    EXPECT_TRUE(war().game.game_over);
  }
}

// With the local speaker off and no caller's music, the story must still be told to its last line.
TEST_F(Endings, TheArmyStoryPlaysItsVolleysOnlyWithSound) {
  visit().sound.local_sound = false;
  war().game.player_won = true;
  war().computer.soldiers = 0;
  double start = clock().absolute;
  endings();
  EXPECT_TRUE(was_shown(smile));
  // 3 s before the story, 33 s of key wait; no volleys and none of their pauses.
  EXPECT_DOUBLE_EQ(clock().absolute - start, 36);
}

TEST_F(Endings, TheStoryIsToldInBrightColours) {
  struct Case {
    bool won;
    const char* line;
    // The parameters are reset, green or red letters, black background and bright. The line's text
    // must follow directly, so the colour has to be sent anew for that line.
    std::string colour;
  } cases[] = {
      {true, "Stealthily, quietly", "0;32;40;1m"},
      {false, "You wake up, for a second", "0;31;40;1m"},
  };
  for (const Case& c : cases) {
    fresh_state(true);
    war().game.player_won = c.won;
    endings();
    std::string s = sent();
    EXPECT_NE(s.find(esc + c.colour + c.line), std::string::npos) << c.line;
    if (c.won) {
      // Every story line is bright, and the hail blinks too.
      EXPECT_NE(s.find(esc + c.colour + "Computer and pours a small vial"), std::string::npos);
      // Blinking adds the 5 before the 1, and the line end right after the text shows that nothing
      // else shares the line.
      EXPECT_NE(s.find(esc + "0;32;40;5;1m" + hail + "\r\n"), std::string::npos);
    }
  }
}

// The title is given with its trailing space, as victory() expects; without it the words would run
// together.
TEST_F(Endings, AQueenIsHailedAsTheNewQueen) {
  visit().profile.ruler_title = "Queen ";
  visit().profile.form_of_address = " M'Lady";
  war().game.player_won = true;
  endings();
  EXPECT_TRUE(was_shown("Hail to the new Queen of the empire!"));
  EXPECT_FALSE(was_shown("King of the empire"));
}

// player_won isn't set here, so each case goes to defeat() and no 7 is played. In the last case
// half a soldier counts as a fallen army, but the lost kastle keeps the assassin away. Rubble
// comes first and each story closes with its own 8.
TEST_F(Endings, DefeatStories) {
  const std::string assassinated = "You wake up, for a second, and see King Computer's assassin";
  const std::string rubble = "You stare in dismay as your kastle shudders, and then disintegrates";
  const std::string slain = "The last of your soldiers lay slain upon the once green fields of";
  // The five volleys run together into 45 tunes, as the pauses between them leave no mark in the
  // list.
  std::vector<int> volleys = repeat(4, 5 + 7 + 9 + 11 + 13);
  struct Case {
    const char* name;
    float my_soldiers, my_kastle_points;
    std::vector<std::string> shown, not_shown;
    std::vector<int> tunes;
  } cases[] = {
      {"assassinated", 3750, 17500, {assassinated}, {rubble, slain}, {8}},
      {"kastle", 3750, 0, {rubble}, {assassinated, slain}, repeat(4, 5) + V{8}},
      {"army", 0, 17500, {slain}, {assassinated, rubble}, volleys + V{8}},
      {"both", 0.5f, 0, {rubble, slain}, {assassinated}, repeat(4, 5) + V{8} + volleys + V{8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_state(false);
    war().player.soldiers = c.my_soldiers;
    war().player.kastle_points = c.my_kastle_points;

    endings();

    std::vector<int> rows = rows_of(c.shown);
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_GE(rows[i], 0) << c.shown[i];
      if (i > 0) {
        EXPECT_GT(rows[i], rows[i - 1]);
      }
    }
    for (const std::string& t : c.not_shown) EXPECT_FALSE(was_shown(t)) << t;
    EXPECT_FALSE(was_shown("Hail to the new"));
    EXPECT_EQ(tune_numbers(), c.tunes);
  }
}

TEST_F(Endings, TheLastSoldiersFallToFortyFiveTunes) {
  war().player.soldiers = 0;
  endings();
  EXPECT_TRUE(was_shown("your kingdom. Vultures are already decending. You comsume a chalice"));
  EXPECT_TRUE(was_shown("of poison laced wine as you hear the guttural voices of King Computer's"));
  EXPECT_TRUE(was_shown("soldiers smashing their way through your kastle gates."));
  std::vector<int> played = tune_numbers();
  // 45 volley tunes and the closing 8.
  ASSERT_EQ(played.size(), 46u);
  EXPECT_EQ(played, repeat(4, 45) + V{8});
}

// Only the caller's music waits a second after each volley; the local speaker plays on.
TEST_F(Endings, TheVolleysPauseOnlyForTheCallersMusic) {
  struct Case {
    bool ansi, local;
    // The local speaker alone gives 3 + 0.5 + 33 = 36.5 seconds. Caller's music adds one second
    // after each of the five volleys, making 41.5, whether or not the local speaker is on too.
    double seconds;  // 3 before the story, 0.5 before tune 8, 33 of key wait
  } cases[] = {{false, true, 36.5}, {true, false, 41.5}, {true, true, 41.5}};
  for (const Case& c : cases) {
    fresh_state(true);
    visit().sound.ansi_sound = c.ansi;
    visit().sound.local_sound = c.local;
    war().player.soldiers = 0;
    double start = clock().absolute;
    endings();
    EXPECT_DOUBLE_EQ(clock().absolute - start, c.seconds) << c.ansi << c.local;
  }
}

// Reads the caller's text, where the story, the key prompt and the status screen follow one
// another and nothing is lost by scrolling.
TEST_F(Endings, TheFinalStatusScreenIsDrawnInFull) {
  fresh_state(true);
  war().game.player_won = true;
  war().computer.soldiers = 0;

  endings();

  EXPECT_TRUE(war().game.game_over);
  std::string text = sent_text();
  size_t key_wait = text.find("*[ Press any Key ]*");
  size_t banner = text.find("*  Your Turn  *");
  ASSERT_NE(key_wait, std::string::npos);
  ASSERT_NE(banner, std::string::npos);
  EXPECT_LT(key_wait, banner);
  EXPECT_NE(text.find("*  Month # 12  *"), std::string::npos);
  // The search starts at the banner, so only a food line drawn after it counts.
  EXPECT_NE(text.find("Months of Food.:", banner), std::string::npos);
  // The last five bytes are one character of the drawing and two line ends, the second from the
  // blank_line() that closes endings(). The checks above have already shown that the text is long
  // enough for the subtraction.
  EXPECT_EQ(text.substr(text.size() - 5), std::string(1, '\xBC') + "\r\n\r\n");
  // Cyan chosen before the drawing: its opening blank line.
  EXPECT_NE(sent().find(esc + "0;36;40m\r\n" + esc + "0;37;40;1m*  Your Turn  *"),
            std::string::npos);
}

// player_quit is tested before player_won, so nothing is written, played or waited for, and
// game_over stays false.
TEST_F(Endings, AConfirmedQuitShowsNothing) {
  war().game.player_quit = true;
  double start = clock().absolute;
  endings();
  EXPECT_TRUE(written.pieces.empty());
  EXPECT_TRUE(screen_lines().empty());
  EXPECT_TRUE(tunes().empty());
  EXPECT_FALSE(war().game.game_over);
  EXPECT_EQ(clock().absolute, start) << "no pause, no key wait";
}

// A lost caller counts as a defeat: player_won is still false and both of the player's strengths
// are intact, which leaves the assassin.
TEST_F(Endings, ADroppedLineEndsWithTheAssassinOnTheLocalScreen) {
  fresh_state(true);
  fake->end_when_script_ends = true;
  line().carrier_drop_at = clock().absolute;
  // The prompt has to report the end of the game first, as it would in play, before the endings
  // are shown.
  ASSERT_EQ(command_prompt(), PromptEnd::end_game);
  // Measured after the prompt, so anything the prompt itself sent isn't blamed on endings().
  size_t sent_before = sent().size();

  endings();  // no key needed: the waits end at once on a dead line

  EXPECT_TRUE(was_shown("You wake up, for a second, and see King Computer's assassin standing"));
  EXPECT_EQ(sent().size(), sent_before) << "nothing more reaches the caller";
  EXPECT_FALSE(war().game.player_won);
  EXPECT_TRUE(war().game.game_over);
}

}  // namespace
}  // namespace dvs::testing
