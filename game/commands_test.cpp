/*
 * Drives command_prompt with scripted keys and checks the result it reports, the changes to the
 * game and what reaches the screen or the line. press() queues the key and the answers to its
 * questions, then runs one prompt. restart() picks the console or a caller on the line and resets
 * the war, so that cases in a loop do not inherit each other's changes. Tests that look at exact
 * bytes use the line, where colours show up as escape sequences.
 */
#include "game/commands.h"

#include <string>
#include <vector>

#include "game/state.h"
#include "host/sound.h"
#include "host/visit_state.h"
#include "tests/fixture.h"

namespace dvs::testing {
namespace {

// ESC and [ open the ANSI colour sequences, and the music strings too.
const std::string esc = "\x1b[";
const std::string prompt = "*  A,C,D,F,K,P,Q,R,S,T,Z,$ or ? for Help -=> ";

class Commands : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    fresh_state();
  }
  // A new machine (with a caller on the line, or the console) and the state of a turn.
  void restart(bool with_line) {
    install(with_line);
    fresh_state();
  }
  void fresh_state() {
    war().game.player_turn = true;
    war().game.month = 3;
    // The values are given by position, so a change in the member order of Side would shift them
    // without notice.
    war().player = Side{0, 17500, 3750, 15000, 250, 1, 3, 15, 20000, 250000};
    war().computer = Side{0, 16000, 3000, 14000, 240, 0, 2, 12, 19000, 240000};
  }

  // Presses a key at the prompt, then answers its questions.
  PromptEnd press(const std::string& key, const std::vector<std::string>& answers = {}) {
    // Keys are read from the console in local mode and from the line otherwise; the script has to
    // go to the source that is in use.
    Script& script = visit().run.local_mode ? keyboard().script : line().script;
    script.answer(key);
    // The answers are queued before the prompt runs, because the command asks its questions within
    // that same call.
    for (const std::string& a : answers) script.answer(a);
    return command_prompt();
  }
};

TEST_F(Commands, ThePromptShowsTheTimeLeft) {
  struct Case {
    const char* time_left;
    std::string time_colour;
  } cases[] = {
      {" 5:00  ", "0;32;40;1m"},
      {" 480:00  ", "0;32;40;1m"},
      {" 4:59  ", "0;31;40;5;1m"},
      {" 0:30  ", "0;31;40;5;1m"},
  };
  // The colour depends on the whole minutes: 5:00 gives 5, above 4, so green; 4:59 gives 4, so
  // blinking red.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time_left);
    restart(true);
    visit().run.time_left = c.time_left;
    EXPECT_EQ(press("?"), PromptEnd::again);
    std::string want = esc + "0;36;40;1mTime:" + esc + c.time_colour + c.time_left + esc +
                       "0;33;40;1m" + prompt + esc + "0;32;40m?\r\n";
    // The help text follows the prompt, so just the beginning of what was sent is compared.
    EXPECT_EQ(sent().substr(0, want.size()), want);
  }
}

TEST_F(Commands, HelpListsTheCommandsAndKeepsTheTurn) {
  restart(true);
  EXPECT_EQ(press("?"), PromptEnd::again);
  std::string text = sent_text();
  size_t at = text.find("?\r\n\r\n");
  ASSERT_NE(at, std::string::npos);
  // Skips the five characters matched above: the echoed key, its line end and the blank line that
  // precedes a command. The comparison runs to the end, so nothing may follow the list.
  EXPECT_EQ(text.substr(at + 5),
            "A - Send Assassin\r\n"
            "C - Toggle Color ON/OFF\r\n"
            "D - Draft Civilians\r\n"
            "F - Fire Dravon\r\n"
            "K - Fire Slingard\r\n"
            "P - Pass Your Turn\r\n"
            "Q - Quit (You Lose)\r\n"
            "R - Release Troops from Service\r\n"
            "S - Soldiers vs. Soldiers\r\n"
            "T - Visit Trading Post\r\n"
            "Z - Toggle Sound ON/OFF\r\n"
            "$ - Show Scoreboard\r\n"
            "[ENTER] - Redraw Main Screen\r\n");
  EXPECT_EQ(war().game.month, 3);
}

TEST_F(Commands, EnterAsksForARedrawAndOtherKeysForThePromptAgain) {
  struct Case {
    std::string key;
    PromptEnd want;
  } cases[] = {
      {"\r", PromptEnd::redraw}, {"x", PromptEnd::again}, {"1", PromptEnd::again},
      {"!", PromptEnd::again},   {"@", PromptEnd::again},
  };
  for (const Case& c : cases) {
    restart(false);
    // Enter arrives as an empty key and is the one case reported as redraw. The others are not in
    // the command list and return before any command runs.
    EXPECT_EQ(press(c.key), c.want) << c.key;
    EXPECT_FALSE(war().game.player_quit);
    EXPECT_FALSE(war().game.player_won);
    // Nothing but the echo: no blank line follows a key that is no command.
    std::vector<std::string> lines = screen_lines();
    ASSERT_EQ(lines.size(), 1u);
  }
}

TEST_F(Commands, PassUsesTheTurnOrCollectsTheVictory) {
  struct Case {
    const char* name;
    float his_soldiers, his_kastle_points;
    PromptEnd want;
    bool won;
  } cases[] = {
      {"he still stands", 3000, 16000, PromptEnd::use_turn, false},
      {"no soldiers", 0, 16000, PromptEnd::end_game, true},
      {"no kastle", 3000, 0, PromptEnd::end_game, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart(false);
    // Either value at zero is enough for the victory, so each is tried alone with the other left
    // positive.
    war().computer.soldiers = c.his_soldiers;
    war().computer.kastle_points = c.his_kastle_points;
    EXPECT_EQ(press("p"), c.want);  // keys are case-blind
    EXPECT_EQ(war().game.player_won, c.won);
    EXPECT_TRUE(screen_shows("You sit on your throne and ponder the war."));
  }
}

TEST_F(Commands, QuitAsksAndOnlyYesEndsTheGame) {
  struct Case {
    std::vector<std::string> answers;
    PromptEnd want;
    int questions;
  } cases[] = {
      {{"\r"}, PromptEnd::again, 1},
      {{"n"}, PromptEnd::again, 1},
      {{"Y"}, PromptEnd::end_game, 1},
      {{"x", "y"}, PromptEnd::end_game, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers.back());
    restart(true);
    EXPECT_EQ(press("Q", c.answers), c.want);
    // Answering N or Enter must leave player_quit clear, as the game goes on.
    EXPECT_EQ(war().game.player_quit, c.want == PromptEnd::end_game);
    EXPECT_FALSE(war().game.player_won);
    std::string text = sent_text();
    int asked = 0;
    // Counts how often the question was put; stepping one past each match keeps find from
    // returning the same one.
    for (size_t at = 0;
         (at = text.find("QUIT!? (You Lose) Are you SURE? -=> ", at)) != std::string::npos; ++at)
      ++asked;
    EXPECT_EQ(asked, c.questions);
    if (c.questions == 2) {
      EXPECT_NE(sent().find(esc + "0;32;40;1mQUIT!? (You Lose)"), std::string::npos)
          << "asked again in bright";
    }
    if (c.want == PromptEnd::end_game) {
      // The answer is echoed as a capital even when typed as y, then comes the blank line that
      // quit_game adds.
      EXPECT_EQ(text.substr(text.size() - 5), "Y\r\n\r\n");
    }
  }
}

TEST_F(Commands, ADroppedLineQuitsWithoutAsking) {
  restart(true);
  // The line drops at the present moment, so the carrier is gone by the time the prompt has read
  // its key. The prompt then acts as if Q was pressed, and quit_game returns before it asks or
  // sets player_quit.
  line().carrier_drop_at = clock().absolute;
  EXPECT_EQ(command_prompt(), PromptEnd::end_game);
  EXPECT_FALSE(war().game.player_quit) << "a dropped line is not a confirmed quit";
  EXPECT_TRUE(visit().in.carrier_lost);
  EXPECT_FALSE(screen_shows("QUIT!?"));
}

TEST_F(Commands, ColourSwitch) {
  restart(true);
  visit().out.text_colour = 5;
  EXPECT_EQ(press("c"), PromptEnd::again);
  EXPECT_FALSE(visit().run.colour_on);
  EXPECT_EQ(visit().out.text_colour, 7);
  // The local screen must be reset by the switch itself, since colours no longer reach it
  // afterwards.
  EXPECT_EQ(fake->screen.colour(), 7);
  EXPECT_TRUE(screen_shows("Color OFF"));
  // Marks the end of the output so far, so that the next prompt can be cut out and checked alone.
  size_t off = sent().size();

  // With colour off the prompt sends no colour and the local screen stays plain.
  EXPECT_EQ(press("C"), PromptEnd::again);
  EXPECT_TRUE(visit().run.colour_on);
  size_t back_on = sent().find("Color ON\r\n", off);
  ASSERT_NE(back_on, std::string::npos);
  std::string while_off = sent().substr(off, back_on - off);
  // No colour at all while off; "Color ON" then comes in the colour last chosen, with the
  // prompt's bright still pending.
  EXPECT_EQ(while_off, "Time:" + visit().run.time_left + prompt + "C\r\n\r\n" + esc + "0;32;40;1m");
  // Searches upwards from the bottom row, so the latest prompt is found before the older one.
  int row = 24;  // the second prompt, shown while colour was off
  while (row >= 1 && fake->screen.row_text(row).find("-=> C") == std::string::npos) --row;
  ASSERT_GE(row, 1);
  ASSERT_EQ(fake->screen.row_text(row).substr(0, 5), "Time:");
  for (int c = 1; c <= 60; ++c) EXPECT_EQ(fake->screen.cell(row, c).colour, 7) << c;

  // Back on: the next prompt is coloured again.
  size_t on = sent().size();
  EXPECT_EQ(press("?"), PromptEnd::again);
  EXPECT_NE(sent().find(esc + "0;36;40;1mTime:", on), std::string::npos);
}

TEST_F(Commands, SoundSwitchFlipsTheSwitchOfTheMode) {
  // On the console the local speaker.
  EXPECT_EQ(press("z"), PromptEnd::again);
  // Both switches start off. The first press turns on the one for the current mode and must leave
  // the other alone.
  EXPECT_TRUE(visit().sound.local_sound);
  EXPECT_FALSE(visit().sound.ansi_sound);
  EXPECT_TRUE(screen_shows("Sounds ON"));
  ASSERT_EQ(tunes().size(), 1u);
  EXPECT_EQ(tunes()[0], tune_text(7));
  EXPECT_EQ(press("Z"), PromptEnd::again);
  EXPECT_FALSE(visit().sound.local_sound);
  EXPECT_TRUE(screen_shows("Sounds OFF"));
  // Still the one tune from switching on: switching off plays nothing.
  EXPECT_EQ(tunes().size(), 1u);

  // With a caller his terminal's music.
  restart(true);
  EXPECT_EQ(press("Z"), PromptEnd::again);
  EXPECT_TRUE(visit().sound.ansi_sound);
  EXPECT_FALSE(visit().sound.local_sound);
  // The caller's tune is sent as text between ESC [ and the byte 0x0E, the usual framing of ANSI
  // music.
  std::string music = esc + std::string(tune_text(7)) + "\x0e";
  EXPECT_NE(sent().find("Sounds ON\r\n" + music), std::string::npos);
  size_t before = sent().size();
  EXPECT_EQ(press("Z"), PromptEnd::again);
  EXPECT_FALSE(visit().sound.ansi_sound);
  EXPECT_NE(sent().find("Sounds OFF\r\n", before), std::string::npos);
  // Searching from the mark leaves out the tune sent when the sound was switched on.
  EXPECT_EQ(sent().find(music, before), std::string::npos);
}

}  // namespace
}  // namespace dvs::testing
