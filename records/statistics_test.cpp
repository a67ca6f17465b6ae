/*
 * Plays games through the records fixture against a scripted keyboard, a settable clock and a
 * folder of the test's own, then compares the written files, the screen and the sent text with
 * exact expectations. A game runs through recording, which reads the statistics file, starts a new
 * month if needed, adds the game, sorts the callers and writes both files, and then through the
 * showing of the scoreboard. Because the state between two games is in those files, many tests
 * write a statistics file first and play on from it. Key waits take their answers from the script,
 * so a test queues the keys before the call and checks afterwards that none are left. Dates count
 * from the fixture's clock, which starts at midnight on 16 December 2026.
 */
#include "records/statistics.h"

#include <optional>

#include "host/output.h"
#include "host/visit_state.h"
#include "tests/records_fixture.h"

namespace dvs::testing {
namespace {

// Written out again instead of using scoreboard_heading, so that a change to the header's text
// shows up here as a failed comparison.
const std::string heading = "Rank  Name                   Games  Wins  Losses  Win %       Score";
// One dash more than the 67 characters of an ordinary row.
const std::string dashes(68, '-');

class Statistics : public RecordsTest {
 protected:
  std::vector<std::string> board(const char* name = record_files::this_month) {
    return split_lines(contents(name));
  }
  const PlayerRecord* find(const UserStats& s, const std::string& name) {
    for (const PlayerRecord& r : s.records)
      if (r.name == name) return &r;
    return nullptr;
  }
};

TEST_F(Statistics, FirstGameEverCreatesBothFiles) {
  war().game.player_turn = true;
  // One wait after the closing message, one at the end of the 15-line scoreboard.
  keyboard().script.answer(" ");
  keyboard().script.answer(" ");
  visit().run.full_name = "Ann Lee";
  war().game.player_won = true;
  war().player.score = 1234;
  war().computer.score = 500;
  record_game();
  EXPECT_FALSE(keyboard().script.has_answers());

  // King Computer's line is 0 although he held 500 points, since the loser's points are dropped
  // before anything is added. The blanks around the numbers are part of the format and are
  // compared too.
  EXPECT_EQ(contents(record_files::user_stats), "12-16-2026\r\n 0 \r\nAnn Lee, 1 , 0 , 1234 \r\n");
  // King Computer's row mirrors that of All Users: the same games, with wins and losses exchanged.
  // The one win of the callers is therefore his one loss, and 1,234 points against 0 put All Users
  // first.
  std::string expected =
      "\r\n* Dravons and Slingards Scoreboard for the Month of December *\r\n\r\n" + heading +
      "\r\n" + dashes + "\r\n" +
      "  1   Ann Lee                    1     1       0  100 %       1,234\r\n" + dashes +
      "\r\n\r\n* Dravons and Slingards Total Score for the Month of December *\r\n\r\n" + heading +
      "\r\n" + dashes + "\r\n" +
      "  1   All Users                  1     1       0  100 %       1,234\r\n" +
      "  2   King Computer              1     0       1    0 %           0\r\n" + dashes + "\r\n";
  EXPECT_EQ(contents(record_files::this_month), expected);
  EXPECT_FALSE(exists(record_files::last_month));

  // The loser's points are dropped.
  EXPECT_EQ(war().computer.score, 0);
  const std::string closing = "King Computer got 0 points and you got 1234 points for this game.";
  EXPECT_TRUE(screen_shows(closing));
  EXPECT_EQ(colour_of(closing), 15);  // white, bright
  // The scoreboard in the frame colour of the player's turn, green.
  EXPECT_EQ(colour_of("  1   Ann Lee"), 2);
  EXPECT_LT(row_of("King Computer got"), row_of("Scoreboard for the Month of December"));
}

TEST_F(Statistics, ScoreboardAfterKingComputersTurnIsCyan) {
  war().game.player_turn = false;
  // The arguments are the caller's name, whether he won, his points and King Computer's points; a
  // fifth, when given, makes the defeat a quit.
  play("Ann Lee", false, 10, 20);
  EXPECT_EQ(colour_of("  1   Ann Lee"), 3);
  EXPECT_TRUE(screen_shows("King Computer got 20 points and you got 0 points for this game."));
}

// A loss, a confirmed quit and a quit forced by a dropped line are all the same defeat.
TEST_F(Statistics, LossAddsKingComputersPointsOnly) {
  struct Case {
    const char* what;
    bool quit;
  };
  for (Case c : {Case{"loss", false}, Case{"quit", true}}) {
    SCOPED_TRACE(c.what);
    // The second case must start from the same file as the first, or the sums below would carry
    // over the points and losses of the first.
    remove_file(record_files::user_stats);
    write(record_files::user_stats, "12-03-2026\r\n 100 \r\nAnn Lee, 1 , 0 , 1234 \r\n");

    play("Bob Day", false, 300, 700, c.quit);
    UserStats s = stats();
    EXPECT_EQ(s.date, "12-16-2026");
    // 100 from the file and the 700 of this game; Bob's own 300 points go nowhere.
    EXPECT_EQ(s.computer_month_score, 800);
    ASSERT_EQ(s.records.size(), 2u);
    EXPECT_EQ(s.records[1].name, "Bob Day");
    EXPECT_EQ(s.records[1].wins, 0);
    EXPECT_EQ(s.records[1].losses, 1);
    EXPECT_EQ(s.records[1].score, 0);  // a new caller who loses is listed with 0
    EXPECT_EQ(war().player.score, 0);

    // An existing caller's loss adds to his losses, never to his score.
    play("Ann Lee", false, 50, 25, c.quit);
    s = stats();
    EXPECT_EQ(s.computer_month_score, 825);
    EXPECT_EQ(s.records[0].name, "Ann Lee");
    EXPECT_EQ(s.records[0].wins, 1);
    EXPECT_EQ(s.records[0].losses, 1);
    EXPECT_EQ(s.records[0].score, 1234);
    std::vector<std::string> b = board();
    EXPECT_EQ(b[5], "  1   Ann Lee                    2     1       1   50 %       1,234");
    EXPECT_EQ(b[6], "  2   Bob Day                    1     0       1    0 %           0");
    // The totals add up all callers: Ann's win and loss and Bob's loss make 3 games with 1 win,
    // shown as 33 %. King Computer has the other 2 wins, 67 %, but his 825 points are below 1,234,
    // so he stays second.
    EXPECT_EQ(b[13], "  1   All Users                  3     1       2   33 %       1,234");
    EXPECT_EQ(b[14], "  2   King Computer              3     2       1   67 %         825");
  }
}

// A complete tie: 900 + 100 points equal Ann's 1,000, and both sides have one loss. Neither ranks
// above the other by score or losses, and King Computer is then listed first.
TEST_F(Statistics, KingComputerRanksFirstWhenHisPointsReachTheUsers) {
  write(record_files::user_stats, "12-03-2026\r\n 900 \r\nAnn Lee, 1 , 0 , 1000 \r\n");
  play("Bob Day", false, 0, 100);
  std::vector<std::string> b = board();
  EXPECT_EQ(b[13], "  1   King Computer              2     1       1   50 %       1,000");
  EXPECT_EQ(b[14], "  2   All Users                  2     1       1   50 %       1,000");
}

TEST_F(Statistics, KingComputersMonthKeepsEveryPoint) {
  // 16777216 is 2 to the 24th, above which a float no longer holds every whole number. Adding 3
  // twice in single precision would round to 16777220 and then to 16777224; the sum must be
  // 16777222.
  write(record_files::user_stats, "12-01-2026\r\n 16777216 \r\nAnn Lee, 1 , 0 , 5 \r\n");
  play("Ann Lee", false, 0, 3);
  play("Ann Lee", false, 0, 3);
  EXPECT_EQ(contents(record_files::user_stats),
            "12-16-2026\r\n 16777222 \r\nAnn Lee, 1 , 2 , 5 \r\n");
  EXPECT_EQ(board()[12], "  1   King Computer              3     2       1   67 %  16,777,222");
}

TEST_F(Statistics, RankingBreaksTiesByLossesThenKeepsFileOrder) {
  write(record_files::user_stats,
        "12-01-2026\r\n 0 \r\n"
        "Ann, 3 , 2 , 500 \r\n"
        "Bob, 3 , 1 , 500 \r\n"
        "Fay, 1 , 0 , 500 \r\n"
        "Cy, 3 , 2 , 500 \r\n"
        "Dee, 1 , 0 , 900 \r\n");
  // A new caller of the same standing as Fay comes after her.
  play("Eve", true, 500, 0);
  std::vector<std::string> order;
  for (const PlayerRecord& r : stats().records) order.push_back(r.name);
  // Dee leads on points and the five others have 500 each. Fay and Eve have no loss, Bob one, Ann
  // and Cy two. Within equal losses the file's order stands, so Ann stays before Cy, and Eve,
  // added at the end, comes after Fay; a sort that is not stable could exchange them.
  EXPECT_EQ(order, (std::vector<std::string>{"Dee", "Fay", "Eve", "Bob", "Ann", "Cy"}));
  std::vector<std::string> b = board();
  ASSERT_EQ(b.size(), 6u + 14u);
  EXPECT_EQ(b[5].substr(0, 9), "  1   Dee");
  EXPECT_EQ(b[10].substr(0, 9), "  6   Cy ");
}

TEST_F(Statistics, NewCalendarMonthMovesTheScoreboardAside) {
  play("Ann Lee", true, 1234, 0);
  std::string december = contents(record_files::this_month);
  ASSERT_NE(december.find("Month of December"), std::string::npos);

  clock().absolute += 30 * 86400.0;  // January 15th of the next year
  play("Bob Day", false, 5, 77);
  // Compared whole with the text saved before the month changed: the old scoreboard is put aside
  // as it was and Bob's game does not enter it.
  EXPECT_EQ(contents(record_files::last_month), december);
  UserStats s = stats();
  EXPECT_EQ(s.date, "01-15-2027");
  // The new month counts from nothing, so this is Bob's lost game alone and Ann's December record
  // is gone from the statistics.
  EXPECT_EQ(s.computer_month_score, 77);
  ASSERT_EQ(s.records.size(), 1u);
  EXPECT_EQ(s.records[0].name, "Bob Day");
  std::vector<std::string> b = board();
  EXPECT_EQ(b[1], "* Dravons and Slingards Scoreboard for the Month of January *");
  EXPECT_EQ(b[8], "* Dravons and Slingards Total Score for the Month of January *");
  EXPECT_EQ(b.size(), 15u);

  // A second game of the visit goes on with January.
  play("Ann Lee", true, 10, 0);
  EXPECT_EQ(stats().records.size(), 2u);
  // The first January game dated the statistics in January, so the second finds the month
  // unchanged. Moving the scoreboard again here would overwrite December's with January's.
  EXPECT_EQ(contents(record_files::last_month), december);
  EXPECT_EQ(board()[1], "* Dravons and Slingards Scoreboard for the Month of January *");
}

TEST_F(Statistics, SameMonthOfALaterYearGoesOn) {
  // A year and two weeks before the clock's day. The year does not count when the month number is
  // the same, so Ann's record and King Computer's 10 points are carried on, and Bob's win adds
  // nothing to the latter.
  write(record_files::user_stats, "12-02-2025\r\n 10 \r\nAnn Lee, 1 , 0 , 1234 \r\n");
  play("Bob Day", true, 1, 0);
  UserStats s = stats();
  EXPECT_EQ(s.records.size(), 2u);
  EXPECT_EQ(s.computer_month_score, 10);
  EXPECT_FALSE(exists(record_files::last_month));
}

// The month of the statistics against the clock's: the same month number is the same month
// (a board quiet for a year goes on), the month just after the clock's, across the year too, is
// a clock set back across the 1st, and any other month is another.
TEST(StatsMonthOf, TheClocksMonthTheOneAfterItOrAnother) {
  // The table also fixes which texts read as dates: a month and day without leading zeros and
  // blanks around the date do, while month 13 and a year of two digits do not. The difference
  // matters because an unread date keeps its callers, while another month drops them.
  const struct {
    const char* date;
    Date today;
    StatsMonth expect;
  } cases[] = {
      {"12-01-2026", {2026, 12, 31}, StatsMonth::same},
      {"12-02-2025", {2026, 12, 16}, StatsMonth::same},
      {"01-01-2027", {2026, 12, 31}, StatsMonth::one_later},
      {"1-1-2027", {2026, 12, 31}, StatsMonth::one_later},
      {" 06-01-2026 ", {2026, 5, 31}, StatsMonth::one_later},
      {"12-31-2026", {2027, 1, 1}, StatsMonth::other},
      {"11-30-2026", {2026, 12, 1}, StatsMonth::other},
      // January of the same year is eleven months back, not the month after December.
      {"01-15-2026", {2026, 12, 16}, StatsMonth::other},
      {"02-01-2027", {2026, 12, 31}, StatsMonth::other},
      {"01-01-2028", {2026, 12, 31}, StatsMonth::other},
      {"01-01-2026", {2026, 12, 31}, StatsMonth::other},
      {"not a date", {2026, 12, 31}, StatsMonth::unread},
      {"13-01-2027", {2026, 12, 31}, StatsMonth::unread},
      {"01-01-27", {2026, 12, 31}, StatsMonth::unread},
  };
  for (const auto& c : cases)
    EXPECT_EQ(stats_month(c.date, c.today), c.expect)
        << c.date << " on " << c.today.month << "-" << c.today.day << "-" << c.today.year;
}

// The clock set back across the 1st (01-01 00:00:30 to 12-31 23:59:30) and on again: January's
// games stay January's, December's scoreboard stays last month's, and the log says so once.
TEST_F(Statistics, AClockSetBackAcrossTheFirstLosesNoMonth) {
  play("Ann Lee", true, 1234, 0);
  const std::string december = contents(record_files::this_month);
  // The 16th to the 31st are 16 whole days, so this is midnight at the start of 1 January 2027.
  const double january_first = 16 * 86400.0;  // from 16 December, midnight
  // The clock set to a moment, with the caller's time counted from there.
  auto set_clock = [&](double absolute) {
    clock().absolute = absolute;
    visit().run.end_time = clock().seconds() + 3600;
  };
  set_clock(january_first + 30);
  play("Bob Day", true, 100, 0);
  ASSERT_EQ(contents(record_files::last_month), december);
  // The log need not exist yet; a missing one counts as empty, so that the text added later can be
  // cut off by length.
  const std::string log_before = exists("DVS.LOG") ? contents("DVS.LOG") : "";

  set_clock(january_first - 30);  // 23:59:30 on the 31st
  play("Cy Fox", true, 50, 0);
  EXPECT_EQ(contents(record_files::last_month), december);
  UserStats s = stats();
  // The date must not go back to 12-31-2026. If it did, the next game after midnight would take
  // these statistics for December's, start January again and move January's scoreboard over
  // December's.
  EXPECT_EQ(s.date, "01-01-2027");
  ASSERT_EQ(s.records.size(), 2u);
  EXPECT_EQ(s.records[0].name, "Bob Day");
  EXPECT_EQ(s.records[1].name, "Cy Fox");
  EXPECT_EQ(board()[1], "* Dravons and Slingards Scoreboard for the Month of January *");
  const std::string log = contents("DVS.LOG");
  ASSERT_EQ(log.substr(0, log_before.size()), log_before);
  // What follows the earlier log text must be exactly this one line, which names the month kept
  // and the clock's day.
  EXPECT_EQ(log.substr(log_before.size()),
            "DVS statistics of January 2027 kept as this month's: the clock says 12-31-2026, the "
            "month before Date >12-31-2026 23:59:30\r\n");

  set_clock(january_first + 60);
  play("Di Oak", false, 0, 70);
  EXPECT_EQ(contents(record_files::last_month), december);
  s = stats();
  EXPECT_EQ(s.date, "01-01-2027");
  EXPECT_EQ(s.records.size(), 3u);
  EXPECT_EQ(s.computer_month_score, 70);
  // Back in January the date and the clock agree again, so this game is recorded without another
  // log line.
  EXPECT_EQ(contents("DVS.LOG"), log);
}

// A clock corrected by more than a month changes the month as ever: a clock that was far ahead
// does not hold the scoreboard of its month.
TEST_F(Statistics, StatisticsOfAnyOtherMonthStartTheClocksMonth) {
  const struct {
    const char* date;
    bool kept;
  } cases[] = {
      {"12-01-2026", true},   // this month
      {"01-31-2027", true},   // the month after the clock's, 16 December 2026
      {"02-01-2027", false},  // two months on
      {"01-01-2028", false},  // a year and a month on
      {"01-01-2026", false},  // January eleven months back
      {"11-30-2026", false},  // last month
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    write(record_files::user_stats, std::string(c.date) + "\r\n 10 \r\nAnn Lee, 1 , 0 , 1234 \r\n");
    // The two marker texts tell what became of the files: if the month changes, the first turns up
    // as last month's scoreboard; if it goes on, the second is still there.
    write(record_files::this_month, "the scoreboard before\r\n");
    write(record_files::last_month, "the one before that\r\n");
    play("Bob Day", true, 1, 0);
    UserStats s = stats();
    EXPECT_EQ(s.records.size(), c.kept ? 2u : 1u);
    // Three outcomes in one expression. Kept statistics of the clock's month take today's date,
    // those dated one month ahead keep their own (01-31-2027 stays), and a month started anew is
    // dated today.
    EXPECT_EQ(s.date, c.kept && std::string(c.date) != "12-01-2026" ? c.date : "12-16-2026");
    EXPECT_EQ(contents(record_files::last_month),
              c.kept ? "the one before that\r\n" : "the scoreboard before\r\n");
  }
}

// Only November's statistics are written here and no scoreboard, so the change of month has
// nothing to move aside; it must still go through, leaving a file of no bytes, and record Bob's
// game.
TEST_F(Statistics, NewMonthWithoutAScoreboardLeavesAnEmptyLastMonth) {
  write(record_files::user_stats, "11-30-2026\r\n 10 \r\nAnn Lee, 1 , 0 , 1234 \r\n");
  play("Bob Day", true, 1, 0);
  EXPECT_TRUE(exists(record_files::last_month));
  EXPECT_EQ(contents(record_files::last_month), "");
  EXPECT_EQ(stats().records.size(), 1u);
}

TEST_F(Statistics, ScoreboardCommandAsksUntilTOrL) {
  // The bright form of a colour is its number plus 8, which is why the message below is expected
  // in 10.
  visit().out.text_colour = 2;
  keyboard().script.answer("X");
  keyboard().script.answer("E");  // the league's table, only on a board in a league
  keyboard().script.answer("\r");
  keyboard().script.answer("L");
  EXPECT_EQ(scoreboard_command(), CommandEnd::keep_turn);
  // Counts the rows that begin with the question: X, E and Enter are refused and asked again, and
  // L is taken, which makes four.
  int prompts = 0;
  for (const std::string& row : screen_lines())
    if (row.find("Show which [T] this months or [L] last months scoreboard? -=>") == 0) ++prompts;
  EXPECT_EQ(prompts, 4);
  EXPECT_EQ(colour_of("* Scoreboard file not found! *"), 10);  // green, bright
  // The empty file the probe made is gone again.
  EXPECT_FALSE(exists(record_files::last_month));
}

TEST_F(Statistics, ScoreboardCommandShowsThisMonth) {
  play("Ann Lee", true, 1234, 0);
  // The game has already put the same scoreboard on the screen. Without clearing it, the checks
  // below could find those rows instead of the ones the command types.
  screen().clear();
  visit().out.text_colour = 2;
  keyboard().script.answer("t");
  keyboard().script.answer(" ");
  EXPECT_EQ(scoreboard_command(), CommandEnd::keep_turn);
  EXPECT_FALSE(keyboard().script.has_answers());
  EXPECT_EQ(colour_of("  1   Ann Lee                    1"), 2);
  EXPECT_FALSE(screen_shows("not found"));
}

TEST_F(Statistics, ScoreboardCommandOffersTheLeagueTableOfABoardInALeague) {
  write(record_files::league_settings, "address 21:1/101\r\n");  // damaged: offered all the same
  write(record_files::league_table, "\r\n* Dravon Kingdoms: the league *\r\n");
  visit().out.text_colour = 2;
  keyboard().script.answer("e");
  keyboard().script.answer(" ");
  EXPECT_EQ(scoreboard_command(), CommandEnd::keep_turn);
  EXPECT_FALSE(keyboard().script.has_answers());
  // The settings file cannot be read as it should, yet its presence is enough to add the third
  // choice to the question. The small e typed is shown as a capital.
  EXPECT_TRUE(
      screen_shows("Show which [T] this months, [L] last months or [E] league scoreboard? -=> E"));
  EXPECT_EQ(colour_of("* Dravon Kingdoms: the league *"), 2);
}

TEST_F(Statistics, ScoreboardCommandEndsWhenTheLineDrops) {
  remote();
  // The question repeats until it gets a valid key, so a dropped line must end it as well. No key
  // is scripted here, and the command returns as it does after a listing, with carrier_lost set.
  line().drop_on_next_answer = true;
  EXPECT_EQ(scoreboard_command(), CommandEnd::keep_turn);
  EXPECT_TRUE(visit().in.carrier_lost);
}

// Lines 22, 44, ... and the end each wait for a key.
TEST_F(Statistics, ShowTextFileWaitsAfterEvery22ndLine) {
  struct Case {
    int lines;
    std::vector<int> lines_per_wait;
  };
  for (const Case& c : std::vector<Case>{{1, {1}},
                                         {21, {21}},
                                         {22, {22, 0}},
                                         {23, {22, 1}},
                                         {44, {22, 22, 0}},
                                         {45, {22, 22, 1}}}) {
    SCOPED_TRACE(c.lines);
    // Starts each case on a fresh machine, so the text sent holds this listing and none of the
    // earlier ones.
    remote();
    std::string text;
    for (int i = 1; i <= c.lines; ++i) text += "line " + std::to_string(i) + "\r\n";
    write(record_files::this_month, text);
    for (size_t i = 0; i < c.lines_per_wait.size(); ++i) keyboard().script.answer(" ");
    show_text_file(record_files::this_month);
    EXPECT_FALSE(keyboard().script.has_answers());

    std::string shown = sent_text();
    std::vector<int> counted;
    size_t from = 0;
    // Cuts the sent text at each key prompt and counts the lines in the piece before it. Going on
    // one character past the start of a prompt is enough to find the next one, and the rest of the
    // prompt holds no "line " to be counted.
    for (size_t at = shown.find("*[ Press any Key ]*"); at != std::string::npos;
         at = shown.find("*[ Press any Key ]*", from)) {
      counted.push_back(count(shown.substr(from, at - from), "line "));
      from = at + 1;
    }
    EXPECT_EQ(counted, c.lines_per_wait);
    EXPECT_NE(shown.find("line " + std::to_string(c.lines) + "\r\n"), std::string::npos);
  }
}

TEST_F(Statistics, EightPlayersMakeA22LineScoreboard) {
  struct Case {
    int others;
    int key_waits;  // the closing message's, then the scoreboard's
  };
  // The newcomer makes 7 or 8 callers, hence 21 or 22 lines. At 21 the scoreboard waits once, at
  // its end; at 22 the full page adds a wait. The closing message's wait makes that 2 and 3.
  for (Case c : {Case{6, 2}, Case{7, 3}}) {
    SCOPED_TRACE(c.others);
    remote();  // a fresh machine, with an empty folder
    std::string text = "12-01-2026\r\n 0 \r\n";
    for (int i = 1; i <= c.others; ++i) text += "Caller " + std::to_string(i) + ", 1 , 0 , 50 \r\n";
    write(record_files::user_stats, text);
    for (int i = 0; i < c.key_waits; ++i) keyboard().script.answer(" ");
    visit().run.full_name = "Newcomer";
    // A defeat without points still adds the newcomer to the list, which gives the one caller more
    // than the file held.
    war().game.player_won = false;
    record_game();
    EXPECT_FALSE(keyboard().script.has_answers());
    EXPECT_EQ(board().size(), static_cast<size_t>(c.others + 1 + 14));
    EXPECT_EQ(count(sent_text(), "*[ Press any Key ]*"), c.key_waits);
  }
}

TEST_F(Statistics, ScoreboardRowTemplate) {
  struct Case {
    double rank;
    std::string name;
    double games, wins, losses, percent, score;
    std::string row;
  };
  // The cases cover rounding and width. 1234.6 becomes 1,235 and 999.4 becomes 999, while the
  // halves 2.5 and 0.5 go up to 3 and 1. The score field has ten characters, which 99,999,999 and
  // -1,234,567 just fill; a games count of 12345 is one digit too wide and pushes the rest of the
  // row to the right.
  const std::vector<Case> cases = {
      {1, "Ann Lee", 1, 1, 0, 100, 1234.6,
       "  1   Ann Lee                    1     1       0  100 %       1,235"},
      {3, "Bob", 5, 2, 3, 40, 999.4,
       "  3   Bob                        5     2       3   40 %         999"},
      {12, "A name much longer than the field", 13, 9, 4, 69, 99999999,
       " 12   A name much longer tha    13     9       4   69 %  99,999,999"},
      {2, "King Computer", 1, 0, 1, 0, 0,
       "  2   King Computer              1     0       1    0 %           0"},
      {7, "Half", 2.5, 0.5, 2, 0, 1000,
       "  7   Half                       3     1       2    0 %       1,000"},
      // Numbers too wide for their fields are written whole and widen the row.
      {1000, "Wide", 12345, 12345, 0, 100, 123456789012,
       "1000   Wide                    12345  12345       0  100 %  123,456,789,012"},
      {1, "Minus", 1, 1, 0, 100, -1234567,
       "  1   Minus                      1     1       0  100 %  -1,234,567"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string row = scoreboard_row(c.rank, c.name, c.games, c.wins, c.losses, c.percent, c.score);
    EXPECT_EQ(row, c.row);
  }
  EXPECT_EQ(cases[0].row.size(), 67u);
}

// The name column shows 22 characters: a name is cut, a caller from another board keeps his
// tag whole after what is left of his name.
TEST(ColumnName, CutsTheNameAndKeepsTheTag) {
  // The tag and one blank are taken from the 22 characters and the name gets the rest: [PEER]
  // leaves 15, "Maximilian Alex". [LONGTAG1] leaves 11, where the cut falls just after the blank
  // of "Maximilian ", and that blank is dropped so that one remains before the tag. A bracket that
  // does not close, or one around "NOT A TAG", is cut as part of the name.
  struct Case {
    const char* name;
    const char* shown;
  } cases[] = {
      {"Ann Lee [PEER]", "Ann Lee [PEER]"},
      {"Maximilian Alexander [PEER]", "Maximilian Alex [PEER]"},
      {"Maximilian Alexander [LONGTAG1]", "Maximilian [LONGTAG1]"},
      {"Christopher Robin [LONGTAG8]", "Christopher [LONGTAG8]"},
      {"Annabel Leeward Smith [LOCAL]", "Annabel Leewar [LOCAL]"},
      {"Exactly twenty-two ch", "Exactly twenty-two ch"},
      {"A name much longer than the field", "A name much longer tha"},
      {"A name much longer than the [field", "A name much longer tha"},
      {"A long name with brackets [NOT A TAG]", "A long name with brack"},
      {"Christopher [LONGTAG8]", "Christopher [LONGTAG8]"},  // as such names were once recorded
  };
  for (const Case& c : cases) EXPECT_EQ(column_name(c.name), c.shown) << c.name;
}

// Two callers whose names are cut alike on the scoreboard are two records, two players.
TEST_F(Statistics, NamesCutAlikeAreStillTwoPlayers) {
  // This recorded name is the very text the column shows for both callers below. Matching records
  // by the shown name would merge all three into one with 190 points.
  write(record_files::user_stats, "12-01-2026\r\n 0 \r\nChristopher [LONGTAG8], 1 , 0 , 40 \r\n");
  play("Christopher Robin [LONGTAG8]", true, 100, 0);
  play("Christopher Robertson [LONGTAG8]", false, 0, 80);
  play("Christopher Robin [LONGTAG8]", true, 50, 0);
  UserStats s = stats();
  ASSERT_EQ(s.records.size(), 3u);
  EXPECT_EQ(s.records[0].name, "Christopher Robin [LONGTAG8]");
  EXPECT_EQ(s.records[0].wins, 2);
  EXPECT_EQ(s.records[0].score, 150);
  EXPECT_EQ(s.records[1].name, "Christopher [LONGTAG8]");  // the old record still reads
  EXPECT_EQ(s.records[2].name, "Christopher Robertson [LONGTAG8]");
  EXPECT_EQ(s.records[2].losses, 1);
  EXPECT_EQ(board()[5], "  1   Christopher [LONGTAG8]     2     2       0  100 %         150");
  EXPECT_EQ(board()[7], "  3   Christopher [LONGTAG8]     1     0       1    0 %           0");
}

TEST_F(Statistics, TooWideScoreIsKeptWhole) {
  write(record_files::user_stats, "12-01-2026\r\n 0 \r\nBig Winner, 1 , 0 , 123456789012 \r\n");
  // The sum needs double precision: near 123456789012 neighbouring floats are 8192 apart, so the 8
  // points would be lost. In the scoreboard the long number widens its row and is not cut.
  play("Big Winner", true, 8, 0);
  EXPECT_EQ(contents(record_files::user_stats),
            "12-16-2026\r\n 0 \r\nBig Winner, 2 , 0 , 123456789020 \r\n");
  EXPECT_EQ(board()[5], "  1   Big Winner                 2     2       0  100 %  123,456,789,020");
  EXPECT_EQ(board()[12],
            "  1   All Users                  2     2       0  100 %  123,456,789,020");
}

TEST_F(Statistics, NameWithACommaKeepsOneRecord) {
  write(record_files::user_stats, "12-01-2026\r\n 0 \r\nLee, 1 , 0 , 40 \r\nBob, 0 , 1 , 0 \r\n");
  // The comma becomes a blank next to the one already there, hence two blanks in "Lee  Ann". Left
  // in, it would end the name at "Lee" when the file is read. The second game must look for the
  // name in its kept form, or there would be two records of one win each instead of one with 200
  // points.
  play("Lee, Ann", true, 100, 0);
  play("Lee, Ann", true, 100, 0);
  play(" Bob", false, 0, 5);  // the blank a read would skip does not make a second Bob
  EXPECT_EQ(
      contents(record_files::user_stats),
      "12-16-2026\r\n 5 \r\nLee  Ann, 2 , 0 , 200 \r\nLee, 1 , 0 , 40 \r\nBob, 0 , 2 , 0 \r\n");
  EXPECT_EQ(board()[5], "  1   Lee  Ann                   2     2       0  100 %         200");
}

TEST_F(Statistics, MoreThan500RecordsAreAllKeptAndTheFirst500Listed) {
  std::string text = "12-01-2026\r\n 0 \r\n";
  // Falling scores, 99999 down to 99499, make the order of the file the ranking: Caller 500 has
  // 99,500 points and is the last one listed.
  for (int i = 1; i <= 501; ++i)
    text += "Caller " + std::to_string(i) + ", 1 , 0 , " + std::to_string(100000 - i) + " \r\n";
  write(record_files::user_stats, text);

  play("Newcomer", false, 0, 9);
  UserStats s = stats();
  // The newcomer, with 0 points, goes to the end as record 502. He and Caller 501 are in the
  // statistics but not on the scoreboard, whose closing dashes follow rank 500 directly.
  ASSERT_EQ(s.records.size(), 502u);
  EXPECT_EQ(s.records[500].name, "Caller 501");
  EXPECT_EQ(s.records[501].name, "Newcomer");
  EXPECT_EQ(s.records[501].losses, 1);
  std::vector<std::string> b = board();
  ASSERT_EQ(b.size(), 500u + 14u);
  EXPECT_EQ(b[504], "500   Caller 500                 1     1       0  100 %      99,500");
  EXPECT_EQ(b[505], dashes);

  // The last caller of the table wins his way to the top.
  play("Caller 501", true, 1000000, 0);
  s = stats();
  // Still 502: his record was found although the scoreboard did not list it, and 99499 + 1000000
  // points take him past Caller 1. Had the statistics been cut to the listed ranks, he would have
  // started again with one win.
  ASSERT_EQ(s.records.size(), 502u);
  EXPECT_EQ(s.records[0].name, "Caller 501");
  EXPECT_EQ(s.records[0].wins, 2);
  EXPECT_EQ(s.records[1].name, "Caller 1");
}

TEST_F(Statistics, ParsesTheFieldsAsWritten) {
  struct Case {
    const char* what;
    std::string text;
    UserStats expected;
  };
  // The first line is kept as it stands, so "x" serves as a date. The exponent forms cover both
  // letters, E and D: 2.123457E+07 reads as 21234570. The second case also ends without a line
  // end, and its last record must still be read.
  const std::vector<Case> cases = {
      {"as written",
       "12-16-2026\r\n 5 \r\nAnn Lee, 3 , 1 , 912 \r\n",
       {"12-16-2026", 5, {{"Ann Lee", 3, 1, 912}}}},
      {"bare line feeds, no blanks",
       "01-02-2027\n7\nAnn,3,1,912\nBo,0,2,0",
       {"01-02-2027", 7, {{"Ann", 3, 1, 912}, {"Bo", 0, 2, 0}}}},
      {"leading blanks of a name skipped, trailing kept",
       "x\r\n0\r\n   Ann Lee ,1,0,3\r\n",
       {"x", 0, {{"Ann Lee ", 1, 0, 3}}}},
      {"exponent forms",
       "x\r\n 2.123457E+07 \r\nA, 1 , 0 , 1.234567890123456D+16 \r\n",
       {"x", 21234570, {{"A", 1, 0, 1.234567890123456e16}}}},
      {"blank lines skipped",
       "x\r\n 1 \r\n\r\nA, 1 , 0 , 2 \r\n\r\nB, 0 , 1 , 0 \r\n",
       {"x", 1, {{"A", 1, 0, 2}, {"B", 0, 1, 0}}}},
      {"empty", "", {"", 0, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserStats got = parse_user_stats(c.text);
    EXPECT_EQ(got.date, c.expected.date);
    EXPECT_EQ(got.computer_month_score, c.expected.computer_month_score);
    ASSERT_EQ(got.records.size(), c.expected.records.size());
    for (size_t i = 0; i < got.records.size(); ++i) {
      EXPECT_EQ(got.records[i].name, c.expected.records[i].name);
      EXPECT_EQ(got.records[i].wins, c.expected.records[i].wins);
      EXPECT_EQ(got.records[i].losses, c.expected.records[i].losses);
      EXPECT_EQ(got.records[i].score, c.expected.records[i].score);
    }
  }
  std::string written = "12-16-2026\r\n 5 \r\nAnn Lee, 3 , 1 , 912 \r\n";
  // Reading and writing back must give the same bytes, since the whole file is written anew after
  // a game.
  EXPECT_EQ(user_stats_text(parse_user_stats(written)), written);
}

TEST_F(Statistics, FileThatCannotBeOpenedStopsTheProgram) {
  write(record_files::this_month, "the old scoreboard\r\n");
  // The next open of the statistics file fails with the system's "Is a directory" error, whose
  // text appears in the reason below. The failure is set for one step, so the game at the end of
  // the test can record.
  files().fail_next(FileStep::open, EISDIR, record_files::user_stats);
  visit().run.full_name = "Ann Lee";
  try {
    record_game();
    // Reached only if record_game returns; without it the test would pass even though the error
    // stopped nothing.
    ADD_FAILURE() << "no stop";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.reason, "record files: open DVS-user.dat: Is a directory");
  }
  EXPECT_TRUE(screen_shows("FILE ACCESS ERROR - STOPPING"));
  // The statistics are opened before the scoreboard is touched, so a failure there leaves the old
  // scoreboard whole.
  EXPECT_EQ(contents(record_files::this_month), "the old scoreboard\r\n");
  EXPECT_FALSE(files().locked());
  // The lock was let go: another game records at once.
  play("Ann Lee", true, 1, 0);
  EXPECT_EQ(stats().records.size(), 1u);
}

}  // namespace
}  // namespace dvs::testing
