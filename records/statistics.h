// The player statistics of the month and the scoreboard files.
#pragma once

#include <string>
#include <vector>

#include "host/control.h"
#include "host/platform/platform.h"
#include "records/files.h"

namespace dvs {

// Adds the game just ended to the month's statistics, starting a new month first when the
// calendar month has changed, and writes the statistics and this month's scoreboard; the
// caller holds the records lock. Gives the scoreboard as written, for the caller to be shown.
std::string record_statistics();

// The closing message of a game and this month's scoreboard, as record_statistics wrote it.
void show_points_and_scoreboard(const std::string& scoreboard);

// The $ command: this or last month's scoreboard.
CommandEnd scoreboard_command();

// Types a scoreboard file to the caller, waiting for a key after every 22 lines and at the
// end, in the colour in force. A missing or empty file is reported and deleted. Shows at most
// the lines of a scoreboard of `scoreboard_ranks` rows; ESC, Q, N or Ctrl-C at a page's key
// wait ends the listing there.
void show_text_file(const char* name);

// The ranks the scoreboard lists; the statistics keep every caller.
constexpr size_t scoreboard_ranks = 500;
// The most boards a league table lists (the hub and its members).
constexpr size_t max_league_boards = 500;
// The most a caller's wins or losses hold: seven digits, which their number text keeps exactly.
constexpr double max_count = 9999999;
// The most a score holds (a caller's, King Computer's month): its number text of 16 digits
// reads back within this bound. Points beyond it are not counted.
constexpr double max_score = 1e17;

// One caller's line of the statistics file.
struct PlayerRecord {
  std::string name;
  float wins = 0;
  float losses = 0;
  double score = 0;
};

// The statistics file: the date of its last write, King Computer's points this month and the
// callers in ranking order.
struct UserStats {
  std::string date;
  // Kept to every digit, like the callers' scores: a busy month takes King Computer past the
  // seven digits of a single-precision number text.
  double computer_month_score = 0;
  std::vector<PlayerRecord> records;
};

// Reads the statistics file line by line. A line that is not what its place asks for is left
// out and, when `skipped` is given, listed there; a date line that is not a date is kept as
// text (month_of_date tells it apart).
UserStats parse_user_stats(const std::string& text, std::vector<SkippedLine>* skipped = nullptr);
// The month (1-12) of a date text mm-dd-yyyy, or 0 when the text is no such date.
int month_of_date(const std::string& date);

// How the month of statistics dated `date` (mm-dd-yyyy) stands to the clock's day `today`.
enum class StatsMonth {
  unread,     // the date does not read: its callers are kept, as in the clock's month
  same,       // the clock's month; a date of the same month of another year too, as ever
  one_later,  // the month after the clock's (a clock set back across the 1st): taken as the
              // clock's month, and the date is not turned back
  other,      // any other month: the next game starts the clock's month
};
StatsMonth stats_month(const std::string& date, const Date& today);
std::string user_stats_text(const UserStats& stats);

// A caller's name as the statistics file keeps it and reads it back: a comma or a line end
// would split the record, so each becomes a blank; the leading blanks a read skips are dropped.
std::string stats_name(const std::string& full_name);

// A scoreboard as DVS-best.asc shows it: the month's name, the callers in ranking order (the
// first `scoreboard_ranks`) and the two rows of the month's totals, King Computer and All Users,
// in their order.
struct ScoreRow {
  double rank = 0;
  std::string name;
  double games = 0, wins = 0, losses = 0, win_percent = 0, score = 0;
};
struct Scoreboard {
  std::string month;
  std::vector<ScoreRow> ranks;
  ScoreRow totals[2];
};
Scoreboard scoreboard_of(const UserStats& stats);

// The name of month 1-12; empty for any other number.
std::string month_name(int month);

constexpr const char* scoreboard_heading =
    "Rank  Name                   Games  Wins  Losses  Win %       Score";

// The text of DVS-best.asc for the statistics.
std::string scoreboard_text(const UserStats& stats);

// A player's win percentage as the scoreboard shows it.
float win_percent(float wins, float losses);
// Whether a player ranks above another on the scoreboard: the higher score, on equal scores
// fewer losses; otherwise neither does, and a stable sort keeps their order.
bool ranks_above(double score, double losses, double other_score, double other_losses);

// The width of a scoreboard's name column.
constexpr size_t name_column = 22;

// A player's name as the scoreboard's name column shows it: whole when it fits; else cut, and
// the board's tag of a caller from another board ("Name [TAG]") kept whole after what is left
// of the name ("Christopher [LONGTAG8]"). The record keeps the whole name: two players whose
// names are cut alike are still two players.
std::string column_name(const std::string& name);

// Whole digits with a comma between every group of three: "-1,234,567".
std::string with_commas(std::string digits);

// One row of a scoreboard, from the template
// "###   \                    \  ####  ####    ####  ### %  ##,###,###"; the name as
// column_name shows it.
std::string scoreboard_row(double rank, const std::string& name, double games, double wins,
                           double losses, double win_percent, double score);

}  // namespace dvs
