/*
 * Plays the end of a game with scripted answers, then checks the exact text of the records file,
 * the lines and colours on the screen and the state left behind. A test sets the month and the
 * winner, queues the keys or a dropped line, and only then makes the call, because the call does
 * not return until the question is answered. Tests that loop over cases prepare the board and
 * ruler again for each one.
 */
#include "records/game_records.h"

#include "game/new_game.h"
#include "host/visit_state.h"
#include "tests/records_fixture.h"

namespace dvs::testing {
namespace {

// Gives the tests a known board and ruler name, as both appear in the expected lines. A test that
// calls install or remote sets them again itself.
class GameRecordsTest : public RecordsTest {
 protected:
  void SetUp() override {
    RecordsTest::SetUp();
    visit().run.bbs_name = "DOS";
    visit().profile.ruler_name = "King Arthur";
  }
  // Sets the two values of the ended game that the records are made from; player_turn and the
  // scores stay as they are.
  void end_game(float month, bool won) {
    war().game.month = month;
    war().game.player_won = won;
  }
};

const char* const shortest_message = "This is the shortest game to date!!!!";
const char* const longest_message = "This is the longest game to date!!!!";

// With no file the defaults apply, so 7 months is at once the shortest and the longest game, while
// the last game reported is still the default of 0 months.
TEST_F(GameRecordsTest, FirstGameEverSetsBothRecords) {
  end_game(7, true);
  keyboard().script.answer("N");
  EXPECT_FALSE(game_records_and_play_again());

  EXPECT_EQ(contents(record_files::game_records),
            " 7 \r\nKing Arthur\r\nKing Computer\r\n"
            " 7 \r\nKing Arthur\r\nKing Computer\r\n"
            " 7 \r\nKing Arthur\r\nKing Computer\r\n");
  const std::vector<std::string> expected = {
      shortest_message,
      longest_message,
      "It took you 7 months to beat King Computer this game.",
      "The last game lasted 0 months won by NOONE vs. NOONE.",
      "The longest game was 7 months won by King Arthur vs. King Computer.",
      "The shortest game was 7 months won by King Arthur vs. King Computer.",
      "You won 1 games and King Computer won 0 games this session.",
      "Play again? [Y/N] -=> N",
      "Returning to DOS...",
  };
  // The code prints blank lines too, but screen_lines() leaves them out, so the list has none.
  EXPECT_EQ(screen_lines(), expected);
  // Text colours and screen colours swap red and blue: text_colour 3 shows as 6, and 6 shows as 3.
  // Bright adds 8 and blinking 16.
  EXPECT_EQ(colour_of(shortest_message), 6 + 8 + 16);  // yellow, bright, blinking
  EXPECT_EQ(colour_of(longest_message), 6 + 8 + 16);
  EXPECT_EQ(colour_of("It took you"), 15);
  EXPECT_EQ(colour_of("The last game"), 15);
  EXPECT_EQ(colour_of("The longest game"), 3);  // cyan
  EXPECT_EQ(colour_of("You won"), 13);          // magenta, bright
  EXPECT_EQ(colour_of("Play again?"), 14);
  // The prompt's text_colour 3 still holds, but its bright flag is used up, so 6 and not 14.
  EXPECT_EQ(colour_of("Returning to DOS"), 6);
  EXPECT_EQ(visit().visit_wins, 1);
  EXPECT_EQ(visit().visit_losses, 0);
}

// The cases share one starting file, with records of 5 and 20 months and a last game of 9. A tie
// takes the record over, 12 months leaves both alone, and the last game is replaced each time.
TEST_F(GameRecordsTest, LaterGamesAgainstTheRecords) {
  const std::string before =
      " 5 \r\nKing Ann\r\nKing Computer\r\n"
      " 20 \r\nKing Computer\r\nQueen Bea\r\n"
      " 9 \r\nKing Computer\r\nKing Cy\r\n";
  struct Case {
    const char* what;
    float month;
    bool won;
    // Whether each record message must show; false checks that it stays away.
    bool shortest, longest;
    std::string file;
    std::string taken;  // the line of this game
  };
  const std::vector<Case> cases = {
      {"equal to the shortest", 5, true, true, false,
       " 5 \r\nKing Arthur\r\nKing Computer\r\n 20 \r\nKing Computer\r\nQueen Bea\r\n"
       " 5 \r\nKing Arthur\r\nKing Computer\r\n",
       "It took you 5 months to beat King Computer this game."},
      {"equal to the longest, lost", 20, false, false, true,
       " 5 \r\nKing Ann\r\nKing Computer\r\n 20 \r\nKing Computer\r\nKing Arthur\r\n"
       " 20 \r\nKing Computer\r\nKing Arthur\r\n",
       "It took King Computer 20 months to beat you this game."},
      {"between the records", 12, true, false, false,
       " 5 \r\nKing Ann\r\nKing Computer\r\n 20 \r\nKing Computer\r\nQueen Bea\r\n"
       " 12 \r\nKing Arthur\r\nKing Computer\r\n",
       "It took you 12 months to beat King Computer this game."},
      {"a quick quit", 1, false, true, false,
       " 1 \r\nKing Computer\r\nKing Arthur\r\n 20 \r\nKing Computer\r\nQueen Bea\r\n"
       " 1 \r\nKing Computer\r\nKing Arthur\r\n",
       "It took King Computer 1 months to beat you this game."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts afresh, or a record message from an earlier case could still be on the screen and
    // spoil the checks for false.
    install(false);
    visit().run.bbs_name = "DOS";
    visit().profile.ruler_name = "King Arthur";
    write(record_files::game_records, before);
    end_game(c.month, c.won);
    // Lost cases are marked as quit as well: a game given up counts as King Computer's win, even
    // as the shortest after 1 month.
    war().game.player_quit = !c.won;
    keyboard().script.answer("N");
    EXPECT_FALSE(game_records_and_play_again());
    EXPECT_EQ(contents(record_files::game_records), c.file);
    EXPECT_EQ(screen_shows(shortest_message), c.shortest);
    EXPECT_EQ(screen_shows(longest_message), c.longest);
    EXPECT_TRUE(screen_shows(c.taken));
    // The last game reported is the one played before this one.
    EXPECT_TRUE(screen_shows("The last game lasted 9 months won by King Computer vs. King Cy."));
    // The expected rows come from the case's own file text. A length line " 5 " loses its last
    // character and gives " 5", which fits between "was" and " months".
    std::vector<std::string> lines = split_lines(c.file);
    EXPECT_TRUE(screen_shows("The longest game was" + lines[3].substr(0, lines[3].size() - 1) +
                             " months won by " + lines[4] + " vs. " + lines[5] + "."));
    EXPECT_TRUE(screen_shows("The shortest game was" + lines[0].substr(0, lines[0].size() - 1) +
                             " months won by " + lines[1] + " vs. " + lines[2] + "."));
  }
}

// Nothing is reset between the two games, so the tally goes from 1-0 to 1-1 and the second call
// reads the 4-month game back from the file as the last one.
TEST_F(GameRecordsTest, SessionTallyGrowsAcrossGames) {
  end_game(4, true);
  keyboard().script.answer("N");
  game_records_and_play_again();
  end_game(6, false);
  keyboard().script.answer("N");
  game_records_and_play_again();
  EXPECT_TRUE(screen_shows("You won 1 games and King Computer won 1 games this session."));
  EXPECT_TRUE(screen_shows("The last game lasted 4 months won by King Arthur vs. King Computer."));
  // Never stored: the file holds only the nine lines.
  EXPECT_EQ(split_lines(contents(record_files::game_records)).size(), 9u);
}

TEST_F(GameRecordsTest, PlayAgainStartsANewGameWithTheWinnerToMove) {
  struct Case {
    bool won;
  };
  for (Case c : {Case{true}, Case{false}}) {
    SCOPED_TRACE(c.won);
    install(false);
    visit().run.bbs_name = "DOS";
    // The ruler must outlast the new game, so name and title are checked after the call.
    visit().profile = Profile{"Queen ", " M'Lady", "Queen Bea"};
    end_game(17, c.won);
    // Starts as the opposite of the expected value, so the check on player_turn cannot pass by
    // chance.
    war().game.player_turn = !c.won;
    war().game.game_over = true;
    war().player.score = 300;
    war().computer.score = 400;
    // Enter and other keys ask again.
    keyboard().script.answer("\r");
    keyboard().script.answer("Q");
    // A lower-case y is accepted although the loop compares with a capital Y, as read_key() gives
    // capitals.
    keyboard().script.answer("y");
    EXPECT_TRUE(game_records_and_play_again());
    EXPECT_EQ(war().game.player_turn, c.won);
    EXPECT_EQ(visit().profile.ruler_name, "Queen Bea");
    EXPECT_EQ(visit().profile.ruler_title, "Queen ");
    EXPECT_FALSE(screen_shows("Returning to"));
    int prompts = 0;
    for (const std::string& row : screen_lines())
      if (row.rfind("Play again? [Y/N] -=>", 0) == 0) ++prompts;
    // One prompt for each answer: Enter, Q and y.
    EXPECT_EQ(prompts, 3);
    EXPECT_EQ(war().game.month, 1);
    EXPECT_EQ(war().player.score, 0);
    EXPECT_EQ(war().computer.score, 0);
    EXPECT_FALSE(war().game.player_won);
    EXPECT_FALSE(war().game.game_over);
  }
}

TEST_F(GameRecordsTest, FarewellNamesTheBoard) {
  struct Case {
    const char* what;
    bool drop;
  };
  for (Case c : {Case{"N", false}, Case{"dropped line", true}}) {
    SCOPED_TRACE(c.what);
    remote();
    visit().run.bbs_name = "Night Owl BBS";
    visit().profile.ruler_name = "King Arthur";
    end_game(8, true);
    if (c.drop) {
      // No answer is queued here: the line drops at the question and the code takes N by itself.
      line().drop_on_next_answer = true;
    } else {
      line().script.answer("n");
    }
    EXPECT_FALSE(game_records_and_play_again());
    EXPECT_TRUE(war().game.player_turn);  // set before the answer is known
    EXPECT_TRUE(screen_shows("Returning to Night Owl BBS..."));
    // The farewell is looked for in the sent text only while the line is up; after a drop the
    // screen alone is checked.
    if (!c.drop) {
      EXPECT_NE(sent_text().find("\r\nReturning to Night Owl BBS...\r\n"), std::string::npos);
    }
    // One prompt in both cases: a dropped line must end the loop at once and not ask again.
    EXPECT_EQ(count(sent_text(), "Play again? [Y/N] -=> "), 1);
  }
}

}  // namespace
}  // namespace dvs::testing
