// Record files a careless sysop or a hostile caller left damaged: every good line is kept, every
// bad one is skipped alone and reported, and nothing good is lost by the next rewrite.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "game/visit.h"
#include "host/control.h"
#include "host/visit_state.h"
#include "records/files.h"
#include "records/game_records.h"
#include "records/statistics.h"
#include "tests/damaged_files_fixture.h"
#include "tests/records_fixture.h"

namespace dvs::testing {
namespace {

using namespace std::string_literals;

// One row of an expected listing. The reader takes counts up to 9999999, which is below 16777216
// (2 to the 24th), so a float holds each of them exactly and they can be compared for equality.
struct Player {
  std::string name;
  float wins, losses;
  double score;
};

// Compares the rows in order, so it checks the ranking as well as the values. When the sizes
// differ ASSERT_EQ leaves only this function: that keeps the loop from indexing past got.records,
// while the calling test goes on with its later checks.
void expect_players(const UserStats& got, const std::vector<Player>& expected) {
  ASSERT_EQ(got.records.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(got.records[i].name, expected[i].name);
    EXPECT_EQ(got.records[i].wins, expected[i].wins);
    EXPECT_EQ(got.records[i].losses, expected[i].losses);
    EXPECT_EQ(got.records[i].score, expected[i].score);
  }
}

// What the fixture's ann and cy lines give once read, in that order. Both tables of
// parse_user_stats cases expect these rows, so a damaged line may neither drop a neighbour nor
// change its fields.
const std::vector<Player> ann_and_cy = {{"Ann Lee", 1, 0, 10}, {"Cy Dee", 0, 1, 0}};

// Many cases put the damaged line between Ann's and Cy's. A reader that stopped at it would lose
// Cy, and one that ran on into the following line would spoil Cy's fields, so the unchanged pair
// shows that the damage stayed in its own line.
TEST_F(DamagedFiles, AStatisticsLineThatDoesNotReadIsSkippedAlone) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Player> players;
    std::vector<size_t> skipped_lines;
    const char* why;  // of the first skipped line
  };
  // The s suffix keeps the zero byte of the binary text. As a plain literal it would end at that
  // byte, lose its four commas and count as 1 field instead of 5. The two cases of unusual line
  // ends expect nothing skipped: CR alone, LF alone and CR LF each end a line.
  const Case cases[] = {
      {"too few fields",
       header + ann + "Bob Baker, 2 , 2\r\n" + cy,
       ann_and_cy,
       {4},
       "3 fields, a player line has 4"},
      {"too many fields",
       header + ann + "Bob Baker, 2 , 2 , 7 , 1 \r\n" + cy,
       ann_and_cy,
       {4},
       "5 fields, a player line has 4"},
      {"no comma at all",
       header + ann + "Bob Baker\r\n" + cy,
       ann_and_cy,
       {4},
       "1 field, a player line has 4"},
      {"a cut last line",
       header + ann + cy + "Di Eve, 4 , 0",
       ann_and_cy,
       {5},
       "3 fields, a player line has 4"},
      {"binary",
       header + ann + "\x01\xff\x00\x7f\x1b[2J,,,,\x80"s + "\r\n" + cy,
       ann_and_cy,
       {4},
       "5 fields, a player line has 4"},
      {"bare CR line ends",
       "12-01-2026\r 5 \rAnn Lee, 1 , 0 , 10 \rCy Dee, 0 , 1 , 0 \r",
       ann_and_cy,
       {},
       ""},
      {"mixed line ends",
       "12-01-2026\n 5 \rAnn Lee, 1 , 0 , 10 \r\nCy Dee, 0 , 1 , 0 \n",
       ann_and_cy,
       {},
       ""},
      {"wins 1e39",
       header + ann + "Bob, 1e39 , 0 , 5 \r\n" + cy,
       ann_and_cy,
       {4},
       "wins not a whole number from 0 to 9999999"},
      {"wins -5",
       header + ann + "Bob, -5 , 0 , 5 \r\n" + cy,
       ann_and_cy,
       {4},
       "wins not a whole number from 0 to 9999999"},
      {"wins 1.5",
       header + ann + "Bob, 1.5 , 0 , 5 \r\n" + cy,
       ann_and_cy,
       {4},
       "wins not a whole number from 0 to 9999999"},
      {"losses INF",
       header + ann + "Bob, 1 , INF , 5 \r\n" + cy,
       ann_and_cy,
       {4},
       "losses not a whole number from 0 to 9999999"},
      {"losses 16777216",
       header + ann + "Bob, 1 , 16777216 , 5 \r\n" + cy,
       ann_and_cy,
       {4},
       "losses not a whole number from 0 to 9999999"},
      {"score 1e400",
       header + ann + "Bob, 1 , 0 , 1e400 \r\n" + cy,
       ann_and_cy,
       {4},
       "score not a number from 0 to 1E+17"},
      {"score nan",
       header + ann + "Bob, 1 , 0 , nan \r\n" + cy,
       ann_and_cy,
       {4},
       "score not a number from 0 to 1E+17"},
      {"score -5",
       header + ann + "Bob, 1 , 0 , -5 \r\n" + cy,
       ann_and_cy,
       {4},
       "score not a number from 0 to 1E+17"},
      {"score with words after it",
       header + ann + "Bob, 1 , 0 , 5 points\r\n" + cy,
       ann_and_cy,
       {4},
       "score not a number from 0 to 1E+17"},
      {"empty score",
       header + ann + "Bob, 1 , 0 , \r\n" + cy,
       ann_and_cy,
       {4},
       "score not a number from 0 to 1E+17"},
      {"several bad lines",
       header + "x\r\n" + ann + "y,1\r\n" + cy + "z,,,\r\n",
       ann_and_cy,
       {3, 5, 7},
       "1 field, a player line has 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SkippedLine> skipped;
    UserStats got = parse_user_stats(c.text, &skipped);
    // The date and King Computer's points come from the first two lines, so damage further down
    // must leave both as they were.
    EXPECT_EQ(got.date, "12-01-2026");
    EXPECT_EQ(got.computer_month_score, 5);
    expect_players(got, c.players);
    std::vector<size_t> lines;
    for (const SkippedLine& s : skipped) lines.push_back(s.line);
    EXPECT_EQ(lines, c.skipped_lines);
    // Only the first reason is compared. The guard keeps skipped[0] from being read in the two
    // line-end cases, which skip nothing.
    if (!skipped.empty()) {
      EXPECT_EQ(skipped[0].why, c.why);
    }
  }
}

TEST_F(DamagedFiles, TheFirstTwoLinesOutOfPlace) {
  struct Case {
    const char* what;
    std::string text;
    std::string date;
    double computer;
    std::vector<Player> players;
    std::vector<size_t> skipped_lines;
  };
  // A garbage date is reported and yet handed back as it stands, while points that do not read
  // become 0. One or two byte-order marks are dropped without a report, so the date behind them
  // still reads.
  const Case cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF" + header + ann + cy, "12-01-2026", 5, ann_and_cy, {}},
      {"two byte-order marks",
       "\xEF\xBB\xBF\xEF\xBB\xBF" + header + ann + cy,
       "12-01-2026",
       5,
       ann_and_cy,
       {}},
      {"garbage date", "garbage\r\n 5 \r\n" + ann + cy, "garbage", 5, ann_and_cy, {1}},
      {"King Computer's points INF",
       "12-01-2026\r\nINF\r\n" + ann + cy,
       "12-01-2026",
       0,
       ann_and_cy,
       {2}},
      {"King Computer's points lost",
       "12-01-2026\r\n" + ann + cy,
       "12-01-2026",
       0,
       ann_and_cy,
       {2}},
      {"both lines lost", ann + cy, "", 0, ann_and_cy, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SkippedLine> skipped;
    UserStats got = parse_user_stats(c.text, &skipped);
    EXPECT_EQ(got.date, c.date);
    EXPECT_EQ(got.computer_month_score, c.computer);
    expect_players(got, c.players);
    std::vector<size_t> lines;
    for (const SkippedLine& s : skipped) lines.push_back(s.line);
    EXPECT_EQ(lines, c.skipped_lines);
  }
}

TEST_F(DamagedFiles, TheNextRewriteKeepsEveryGoodLineAndSaysWhatItSkipped) {
  write(record_files::user_stats,
        header + ann + "Bob Baker, 2 , 2\r\n" + "Eve, 1 , 0 , 1e39 \r\n" + cy);
  play("Di Fay", true, 20, 0);
  // The new result is ranked among the rows that were kept, by scores 20, 10 and 0. Bob and Eve do
  // not come back from the rewritten file.
  expect_players(stats(), {{"Di Fay", 1, 0, 20}, {"Ann Lee", 1, 0, 10}, {"Cy Dee", 0, 1, 0}});
  expect_clean(record_files::user_stats);
  // The whole list is compared, so each skipped line has to be noted exactly once and nothing else
  // may be noted.
  EXPECT_EQ(fake->notes,
            (std::vector<std::string>{
                "dvs: DVS-user.dat line 4 skipped: 3 fields, a player line has 4",
                "dvs: DVS-user.dat line 5 skipped: score not a number from 0 to 1E+17"}));
  // No caller named after a shifted field: the scoreboard lists the three callers alone.
  std::vector<std::string> board = split_lines(contents(record_files::this_month));
  // A scoreboard has 14 lines besides its player rows, and the first row is at index 5. The size
  // is asserted first because the checks below index into the board.
  ASSERT_EQ(board.size(), 3u + 14u);
  EXPECT_EQ(board[5].substr(0, 12), "  1   Di Fay");
  EXPECT_EQ(board[6].substr(0, 13), "  2   Ann Lee");
  EXPECT_EQ(board[7].substr(0, 12), "  3   Cy Dee");
}

// A new month moves the current scoreboard to last month's file and empties the standings. A date
// that does not read must not set that off, or one damaged line would cost the month's results; it
// counts as the running month and is reported.
TEST_F(DamagedFiles, OnlyADateOfAnotherMonthStartsANewMonth) {
  // The game is played on 12-16-2026.
  struct Case {
    std::string first_line;
    bool new_month;
    bool reported;
  };
  // The byte-order mark is a literal of its own because a hex escape takes in every hex digit that
  // follows it. Written together, the digits 11 of the date would join the last escape and make it
  // too large for a char.
  const Case cases[] = {
      {"11-30-2026", true, false},
      {"12-01-2026", false, false},
      {"\xEF\xBB\xBF"
       "11-30-2026",
       true, false},
      {"\xEF\xBB\xBF"
       "12-01-2026",
       false, false},
      {"garbage", false, true},
      {"\x00\x01\x02\xff"s, false, true},
      {"13-01-2026", false, true},
      {"11-30", false, true},
      {"1e1-01-2026", false, true},
      {"", false, true},
  };
  const std::string october = "October's scoreboard\r\n";
  const std::string november = "November's scoreboard\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    install(false);
    write(record_files::user_stats, c.first_line + "\r\n 5 \r\n" + ann);
    write(record_files::this_month, november);
    write(record_files::last_month, october);
    play("Bob Day", false, 0, 3);
    UserStats s = stats();
    // Both outcomes write the day of play as the date, so an unreadable date lasts only until the
    // next game is saved.
    EXPECT_EQ(s.date, "12-16-2026");
    if (c.new_month) {
      EXPECT_EQ(contents(record_files::last_month), november);
      // Only this game's 3 points count. The 5 in the file belonged to the month before and are
      // gone, as is Ann's row.
      EXPECT_EQ(s.computer_month_score, 3);
      expect_players(s, {{"Bob Day", 0, 1, 0}});
    } else {
      EXPECT_EQ(contents(record_files::last_month), october);
      // The 5 points on file and this game's 3 make 8, and Ann's row stays beside Bob's.
      EXPECT_EQ(s.computer_month_score, 8);
      expect_players(s, {{"Ann Lee", 1, 0, 10}, {"Bob Day", 0, 1, 0}});
    }
    // The date is on the first line, so its note comes before others. The list is tested for
    // emptiness before notes[0] is read.
    bool date_reported =
        !fake->notes.empty() &&
        fake->notes[0] == "dvs: DVS-user.dat line 1 skipped: not a date mm-dd-yyyy";
    EXPECT_EQ(date_reported, c.reported);
  }
}

// Starts at the limits and adds one win and one loss. Unstopped, 9999999 wins would become
// 10000000, which the reader refuses, and Ann's line would be skipped at the next read. Her score
// plus 1e10 would pass 1E+17 with the same result.
TEST_F(DamagedFiles, CountsAndScoresStopAtWhatTheirFieldsReadBack) {
  write(record_files::user_stats,
        "12-01-2026\r\n 1E+17 \r\nAnn Lee, 9999999 , 9999999 , 99999999999999990 \r\n");
  play("Ann Lee", true, 1e10f, 0);
  play("Ann Lee", false, 0, 1e10f);
  expect_clean(record_files::user_stats);
  UserStats s = stats();
  EXPECT_EQ(s.computer_month_score, max_score);
  expect_players(s, {{"Ann Lee", 9999999, 9999999, max_score}});
  // What a game's numbers should never be adds nothing.
  play("Ann Lee", true, std::numeric_limits<float>::quiet_NaN(), 0);
  // NaN or infinity, once added to a total, would stay there through later additions, and the
  // reader refuses both. A negative score does not read back either, so Bob must end at 0.
  play("Bob Day", true, -5, 0);
  play("Bob Day", false, 0, std::numeric_limits<float>::infinity());
  expect_clean(record_files::user_stats);
  s = stats();
  EXPECT_EQ(s.records[0].score, max_score);
  EXPECT_EQ(s.records[1].score, 0);
}

// The text holds three records of three lines each: the shortest, the longest and the last game,
// with length, winner and loser. Only the first length varies, so the other two records show that
// a bad length costs no record but its own.
TEST_F(DamagedFiles, AGameLengthThatIsNoGameIsSkipped) {
  struct Case {
    const char* length;
    bool good;
  };
  const Case cases[] = {{" 12 ", true},  {"1", true},          {"-5", false},  {"0", false},
                        {"1e39", false}, {"1e400", false},     {"INF", false}, {"nan", false},
                        {"2.5", false},  {"12 months", false}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text = std::string(c.length) +
                       "\r\nKing Ann\r\nKing Computer\r\n 30 \r\nKing Computer\r\nKing Bob\r\n"
                       " 20 \r\nKing Computer\r\nKing Cy\r\n";
    std::vector<SkippedLine> skipped;
    GameRecords got = parse_game_records(text, &skipped);
    EXPECT_EQ(got.longest.length, 30);
    EXPECT_EQ(got.last.loser, "King Cy");
    if (c.good) {
      EXPECT_TRUE(skipped.empty());
      EXPECT_EQ(got.shortest.winner, "King Ann");
    } else {
      ASSERT_EQ(skipped.size(), 1u);
      EXPECT_EQ(skipped[0].line, 1u);
      // A skipped record falls back to 999999 months and NOONE. The winner's name goes with the
      // bad length: King Ann must not stand beside a length that was never hers.
      EXPECT_EQ(got.shortest.length, 999999);
      EXPECT_EQ(got.shortest.winner, "NOONE");
    }
  }

  // A record no game can beat is not one: the next game takes its place, and says so.
  write(record_files::game_records,
        "-5 \r\nKing Ann\r\nKing Computer\r\n 1e39 \r\nKing Computer\r\nKing Bob\r\n"
        " 20 \r\nKing Computer\r\nKing Cy\r\n");
  // No game of 40 months could be shorter than -5 or longer than 1e39. With both records skipped
  // this game takes both places, and as the latest game it fills the third record too, so the file
  // ends with the same three lines three times.
  visit().profile.ruler_name = "King Dee";
  war().game.month = 40;
  war().game.player_won = true;
  keyboard().script.answer("N");
  game_records_and_play_again();
  EXPECT_TRUE(screen_shows("This is the shortest game to date!!!!"));
  EXPECT_TRUE(screen_shows("This is the longest game to date!!!!"));
  EXPECT_EQ(contents(record_files::game_records),
            " 40 \r\nKing Dee\r\nKing Computer\r\n 40 \r\nKing Dee\r\nKing Computer\r\n"
            " 40 \r\nKing Dee\r\nKing Computer\r\n");
  EXPECT_EQ(fake->notes, (std::vector<std::string>{
                             "dvs: DVS.dat line 1 skipped: game length not a whole number from "
                             "1 to 9999999",
                             "dvs: DVS.dat line 4 skipped: game length not a whole number from "
                             "1 to 9999999"}));
}

// The scores run from 99999 down to 98000, so the file is already in rank order. Newcomer's 200000
// then moves each caller down one place, which makes Caller 499 rank 500. Only the listing is cut:
// the file keeps its 2001 records.
TEST_F(DamagedFiles, AHugeMonthListsItsFirst500Ranks) {
  std::string text = header;
  for (int i = 1; i <= 2000; ++i)
    text += "Caller " + std::to_string(i) + ", 1 , 0 , " + std::to_string(100000 - i) + " \r\n";
  write(record_files::user_stats, text);
  play("Newcomer", true, 200000, 0);
  UserStats s = stats();
  ASSERT_EQ(s.records.size(), 2001u);
  EXPECT_EQ(s.records[0].name, "Newcomer");
  EXPECT_EQ(s.records[2000].name, "Caller 2000");
  std::vector<std::string> board = split_lines(contents(record_files::this_month));
  // 500 rows and the same 14 other lines that a short scoreboard has. Rank 500 is at index 504,
  // after 5 lines of heading and 499 rows.
  ASSERT_EQ(board.size(), 500u + 14u);
  EXPECT_EQ(board[504].substr(0, 20), "500   Caller 499    ");
  // The totals count every caller of the month.
  EXPECT_EQ(board[511].substr(0, 36), "  1   All Users" + std::string(13, ' ') + "  2001  ");
}

// The board has 2000 rows, more than the 514 lines that are listed, which is the length of a full
// scoreboard (500 rows and 14 other lines). A key that leaves at the first prompt ends with the 22
// rows sent before it; Space and Enter reach the cut.
TEST_F(DamagedFiles, APagePromptLeavesTheListing) {
  std::string board;
  for (int i = 1; i <= 2000; ++i) board += "row " + std::to_string(i) + "\r\n";
  struct Case {
    const char* what;
    std::string key;
    size_t rows_shown;
  };
  const Case cases[] = {
      {"Space goes on to the cut", " ", 514},
      {"Q", "Q", 22},
      {"q", "q", 22},
      {"N", "N", 22},
      {"ESC", "\x1b", 22},
      {"Ctrl-C", "\x03", 22},
      {"Enter goes on", "\r", 514},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    remote();
    write(record_files::this_month, board);
    std::string key = c.key;
    // The lambda holds its own copy of the key and returns it at each call, so a long listing gets
    // the same answer at each of its prompts.
    fake->responder = [key] { return std::optional<std::string>(key); };
    show_text_file(record_files::this_month);
    size_t rows = 0;
    // Counts only lines that contain "row ", so the prompts do not add to the number.
    for (const std::string& l : sent_lines())
      if (l.find("row ") != std::string::npos) ++rows;
    EXPECT_EQ(rows, c.rows_shown);
  }
}

// A scoreboard of hundreds of megabytes (here ten) is read only as far as it is listed.
TEST_F(DamagedFiles, AHugeScoreboardIsReadOnlyAsFarAsItIsListed) {
  remote();
  // 600 rows go past the cut at 514, and behind them stand 10 MiB without a line end. Reading the
  // file whole, or hunting for the end of that last line, would go beyond the bound checked below.
  std::string board;
  for (int i = 1; i <= 600; ++i) board += "row " + std::to_string(i) + "\r\n";
  board += std::string(10 << 20, 'x');
  write(record_files::this_month, board);
  fake->responder = [] { return std::optional<std::string>(" "); };
  show_text_file(record_files::this_month);
  // The rows come to about 5300 bytes, so a bound of 1 MiB leaves room for reading in blocks and
  // still tells that apart from reading the tail.
  EXPECT_LT(files().most_read, size_t{1} << 20);
  size_t rows = 0;
  for (const std::string& l : sent_lines())
    if (l.find("row ") != std::string::npos) ++rows;
  EXPECT_EQ(rows, 514u);
}

// Saving a result changes both the statistics and the scoreboard. When either one is refused both
// must stay as they were, or the scoreboard would no longer match the statistics it is made from.
TEST_F(DamagedFiles, ARecordFileTheSysopMadeReadOnlyStaysAsItWas) {
  struct Case {
    const char* file;
    const char* reason;
  };
  const Case cases[] = {
      {"DVS-user.dat", "record files: write DVS-user.dat: Permission denied"},
      {"DVS-best.asc", "record files: write DVS-best.asc: Permission denied"},
      {".", "record files: write .: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    install(false);
    write(record_files::user_stats, header + ann);
    write(record_files::this_month, "the old scoreboard\r\n");
    // With no lock file there, the case of the read-only folder would stop at opening DVS.lck and
    // never come to the write it is about.
    under_records_lock([] {});  // the lock file of earlier visits is there
    files().read_only.insert(c.file);
    EXPECT_EQ(stop_reason([&] { play("Bob Day", true, 1, 0); }), c.reason);
    EXPECT_EQ(contents(record_files::user_stats), header + ann);
    EXPECT_EQ(contents(record_files::this_month), "the old scoreboard\r\n");
  }
  install(false);
  write(record_files::game_records, " 3 \r\nA\r\nB\r\n 3 \r\nA\r\nB\r\n 3 \r\nA\r\nB\r\n");
  files().read_only.insert(record_files::game_records);
  // A game of 2 months beats the shortest of 3 on file, so there is a new record to save and the
  // refusal is met.
  war().game.month = 2;
  keyboard().script.answer("N");
  EXPECT_EQ(stop_reason([] { game_records_and_play_again(); }),
            "record files: write DVS.dat: Permission denied");
  EXPECT_EQ(contents(record_files::game_records),
            " 3 \r\nA\r\nB\r\n 3 \r\nA\r\nB\r\n 3 \r\nA\r\nB\r\n");
}

// These refusals come from run_visit itself, not from saving a result, so a caller does not play a
// game that could not be recorded.
TEST_F(DamagedFiles, AFolderTheDoorCannotWriteStopsItBeforeTheCallerPlays) {
  struct Case {
    const char* read_only;
    const char* reason;
  };
  const Case cases[] = {
      {".", "record files: write .: Permission denied"},
      {"DVS-last.asc", "record files: write DVS-last.asc: Permission denied"},
      {"DVS.dat", "record files: write DVS.dat: Permission denied"},
      {"no lock file yet", "record files: open DVS.lck: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read_only);
    install(false);
    write(record_files::last_month, "x");
    write(record_files::game_records, "x");
    // This entry is a label and not a file name: the folder is made read-only before a lock file
    // exists, so making DVS.lck is what fails. The other cases create the lock file first and so
    // get as far as the write.
    if (std::string(c.read_only) == "no lock file yet") {
      files().read_only.insert(".");
    } else {
      under_records_lock([] {});
      files().read_only.insert(c.read_only);
    }
    EXPECT_EQ(stop_reason([] { run_visit(); }), c.reason);
    // Stopped at once through the trap: the introduction never began.
    EXPECT_EQ(screen_lines(),
              (std::vector<std::string>{"DVS DEBUG Error Trap Entry ERL=  21000   ERR=  75",
                                        "FILE ACCESS ERROR - STOPPING"}));
  }
  // A folder that can be written is left as it was: the probe file is gone again.
  install(false);
  check_records_folder();
  EXPECT_EQ(folder(), std::vector<std::string>{"DVS.lck"});
}

TEST_F(DamagedFiles, ALockHeldForEverStopsTheDoorAfter30Seconds) {
  write(record_files::user_stats, header + ann);
  files().held_elsewhere = true;
  const double started = clock().absolute;
  EXPECT_EQ(stop_reason([&] { play("Bob Day", true, 1, 0); }),
            "record files: lock DVS.lck: no node has let it go for 30 seconds");
  // Measured on the fixture's clock. The stop has to come after the full bound and less than a
  // second beyond it, so giving up early and waiting on both fail.
  EXPECT_GE(clock().absolute - started, records_lock_bound);
  EXPECT_LT(clock().absolute - started, records_lock_bound + 1);
  // The lock was never obtained, so the result must not have been written.
  EXPECT_EQ(contents(record_files::user_stats), header + ann);
}

TEST_F(DamagedFiles, TheNextVisitRemovesWhatAKilledDoorLeft) {
  write(record_files::game_records, "kept");
  // Listed in sorted order, because the deletions are sorted before they are compared with this
  // list.
  const std::vector<std::string> left = {"DVS-best.asc.tmp",
                                         "DVS-last.asc.tmp",
                                         "DVS-league-last.asc.tmp",
                                         "DVS-league.asc.tmp",
                                         "DVS-league.dat.tmp",
                                         "DVS-user.dat.tmp",
                                         "DVS.dat.tmp",
                                         "DVS.tmp"};
  for (const std::string& name : left) write(name.c_str(), "half a file");
  // This name has .tmp inside it but does not end there. It must survive, which shows that the
  // clearing does not take whatever merely contains .tmp.
  write("DVS.dat.tmp.keep", "the sysop's");
  // A holding of the lock looks for none of them: only the start of a visit does, in one
  // listing of the folder.
  files().steps.clear();
  under_records_lock([] {});
  EXPECT_EQ(files().steps,
            (std::vector<std::string>{"open DVS.lck", "lock DVS.lck", "unlock DVS.lck"}));
  files().steps.clear();
  check_records_folder();
  std::vector<std::string> removed;
  // A deletion is recorded as "delete " and the name, and 7 is the length of that prefix.
  for (const std::string& step : files().steps)
    if (step.rfind("delete ", 0) == 0) removed.push_back(step.substr(7));
  std::sort(removed.begin(), removed.end());
  // DVS.tmp is deleted twice, once as a leftover and once as the probe. It sorts last, so adding
  // it at the end keeps this list in order.
  std::vector<std::string> expected = left;
  expected.push_back("DVS.tmp");  // the probe of the folder, made and removed again
  EXPECT_EQ(removed, expected);
  EXPECT_EQ(std::count(files().steps.begin(), files().steps.end(), "open ."), 1);
  EXPECT_EQ(folder(), (std::vector<std::string>{"DVS.dat", "DVS.dat.tmp.keep", "DVS.lck"}));
}

// On POSIX, renaming a new file over an old one needs a writable folder and does not ask for the
// old file's own mode. A sysop's 0444 therefore protects a file only if the door looks at the mode
// itself, which is why contents and mode are both checked afterwards.
TEST_F(DamagedFilesOnDisk, AFileOfMode0444IsNotReplaced) {
  using std::filesystem::perms;
  const perms mode_0444 = perms::owner_read | perms::group_read | perms::others_read;
  const perms mode_0644 = mode_0444 | perms::owner_write;
  for (const char* name : {"DVS-user.dat", "DVS-best.asc", "DVS.dat"}) {
    SCOPED_TRACE(name);
    std::filesystem::remove(name);
    write(name, "the sysop's own\r\n");
    std::filesystem::permissions(name, mode_0444);
    std::string reason = std::string("record files: write ") + name + ": Permission denied";
    // DVS.dat is written at the end of a game by its own function, while the other two files are
    // written when a result is saved, so each needs its own way to the refusal.
    if (std::string(name) == record_files::game_records) {
      keyboard().script.answer("N");
      EXPECT_EQ(stop_reason([] { game_records_and_play_again(); }), reason);
    } else {
      EXPECT_EQ(stop_reason([&] { play("Bob Day", true, 1, 0); }), reason);
    }
    EXPECT_EQ(contents(name), "the sysop's own\r\n");
    EXPECT_EQ(std::filesystem::status(name).permissions(), mode_0444);
    // Made writable again for the next turn: a DVS-user.dat still read-only would stand in the way
    // of the DVS-best.asc case.
    std::filesystem::permissions(name, mode_0644);
  }
  // Seen at the start of the next visit, before anyone plays.
  std::filesystem::permissions("DVS.dat", mode_0444);
  EXPECT_EQ(stop_reason([] { check_records_folder(); }),
            "record files: write DVS.dat: Permission denied");
}

// A folder cannot be read as the statistics, and it must not pass for an absent file either, since
// that would start the month afresh and rewrite the scoreboard.
TEST_F(DamagedFilesOnDisk, AFolderInAFilesPlaceStopsTheDoorAndLeavesTheRestWhole) {
  write(record_files::this_month, "the old scoreboard\r\n");
  ASSERT_TRUE(std::filesystem::create_directory(record_files::user_stats));
  EXPECT_EQ(stop_reason([&] { play("Bob Day", true, 1, 0); }),
            "record files: open DVS-user.dat: not a regular file (a folder)");
  EXPECT_EQ(contents(record_files::this_month), "the old scoreboard\r\n");
  // The listing has no .tmp name in it, so the stop left no half-made file behind.
  EXPECT_EQ(names(), (std::vector<std::string>{"DVS-best.asc", "DVS-user.dat", "DVS.lck"}));
}

// Both leftovers are full copies of good statistics, and they are removed all the same: the name
// decides, not the contents. DVS.dat.tmp goes although there is no DVS.dat beside it.
TEST_F(DamagedFilesOnDisk, ATemporaryFileLeftByAKilledDoorIsRemoved) {
  write(record_files::user_stats, header + ann);
  std::filesystem::copy_file(record_files::user_stats, "DVS-user.dat.tmp");
  std::filesystem::copy_file(record_files::user_stats, "DVS.dat.tmp");
  check_records_folder();
  EXPECT_EQ(names(), (std::vector<std::string>{"DVS-user.dat", "DVS.lck"}));
}

// On a board in a league a folder in the place of one of the league's files stops the door at the
// start, as one in a record file's place does; on a board outside any league they are never looked
// at. (A link or a named pipe there is ALinkOrSpecialFileInALeagueFilesPlaceIsFoundAtTheStart, on
// POSIX.)
TEST_F(DamagedFilesOnDisk, AFolderInALeagueFilesPlaceIsFoundAtTheStart) {
  write(record_files::user_stats, header + ann);
  for (const char* name : record_files::league_files) {
    SCOPED_TRACE(std::string("a folder as ") + name);
    std::error_code ignored;
    // Clears what the turn before left, its empty folder included, so that the folder made below
    // is the only one the check can meet. The error code keeps a failed removal from throwing.
    for (const char* other : record_files::league_files) std::filesystem::remove(other, ignored);
    // The other files matter only on a board in a league, so the settings file has to exist. When
    // the settings are the case under test the folder takes that very name, and no file may be
    // written there first.
    if (std::string(name) != record_files::league_settings)
      write(record_files::league_settings, "address 21:1/101\r\n");
    ASSERT_TRUE(std::filesystem::create_directory(name));
    EXPECT_EQ(stop_reason([] { check_records_folder(); }),
              std::string("record files: open ") + name + ": not a regular file (a folder)");
    // Without the league's settings the rest of the league's files are nothing to the door.
    if (std::string(name) != record_files::league_settings) {
      std::filesystem::remove(record_files::league_settings);
      // The folder made above is still in place here, and the check has to pass over it without
      // stopping.
      check_records_folder();
    }
  }
  // The stops and the checks in between must not have touched the board's own statistics.
  EXPECT_EQ(contents(record_files::user_stats), header + ann);
}

}  // namespace
}  // namespace dvs::testing
