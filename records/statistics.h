// The player statistics of the month and the scoreboard files.
#pragma once

#include <string>
#include <vector>

#include "host/control.h"

namespace dvs {

// Records the game just ended, shows the closing message and this month's scoreboard.
void record_game();

// The $ command: this or last month's scoreboard.
CommandEnd scoreboard_command();

// Types a scoreboard file to the caller, waiting for a key after every 22 lines and at the
// end, in the colour in force. A missing or empty file is reported and deleted.
void show_text_file(const char* name);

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

UserStats parse_user_stats(const std::string& text);
std::string user_stats_text(const UserStats& stats);

// A caller's name as the statistics file keeps it and reads it back: a comma or a line end
// would split the record, so each becomes a blank; the leading blanks a read skips are dropped.
std::string stats_name(const std::string& full_name);

// One row of a scoreboard, from the template
// "###   \                    \  ####  ####    ####  ### %  ##,###,###".
std::string scoreboard_row(double rank, const std::string& name, double games, double wins,
                           double losses, double win_percent, double score);

}  // namespace dvs
