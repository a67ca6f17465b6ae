#include "records/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/state.h"
#include "host/input.h"
#include "host/output.h"
#include "host/visit_state.h"
#include "records/files.h"

namespace dvs {

namespace {

constexpr const char* month_names[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};

constexpr const char* heading =
    "Rank  Name                   Games  Wins  Losses  Win %       Score";

std::string skip_leading_blanks(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
}

// The number before the first "-" of a date text.
double month_number(const std::string& date) {
  return field_number(date.substr(0, date.find('-')));
}

// A whole number as digits, with a minus sign when below 0.
std::string whole_digits(double value) {
  char text[512];
  std::snprintf(text, sizeof text, "%.0f", std::round(value) + 0.0);
  return text;
}

std::string right_aligned(std::string text, size_t width) {
  // A number wider than its field is written whole and widens the row.
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string with_commas(std::string digits) {
  size_t first = digits[0] == '-' ? 1 : 0;
  for (size_t at = digits.size(); at > first + 3;) {
    at -= 3;
    digits.insert(at, ",");
  }
  return digits;
}

float win_percent(float wins, float losses) {
  if (losses == 0) return 100;
  if (wins == 0) return 0;
  return std::floor(wins / (wins + losses) * 100.0f + 0.5f);
}

// Higher score first; on equal scores fewer losses first; otherwise the order stays.
bool ranks_before(const PlayerRecord& a, const PlayerRecord& b) {
  if (a.score != b.score) return a.score > b.score;
  return a.losses < b.losses;
}

std::string scoreboard_text(const UserStats& stats) {
  int m = static_cast<int>(month_number(stats.date));
  std::string month = (m >= 1 && m <= 12) ? month_names[m - 1] : "";
  std::string dashes(68, '-');
  std::string text;
  auto line = [&text](const std::string& s) { text += s + "\r\n"; };

  double total_wins = 0, total_losses = 0, total_score = 0;
  for (const PlayerRecord& r : stats.records) {
    total_wins += r.wins;
    total_losses += r.losses;
    total_score += r.score;
  }

  line("");
  line("* Dravons and Slingards Scoreboard for the Month of " + month + " *");
  line("");
  line(heading);
  line(dashes);
  double rank = 0;
  for (const PlayerRecord& r : stats.records) {
    ++rank;
    line(scoreboard_row(rank, r.name, r.wins + r.losses, r.wins, r.losses,
                        win_percent(r.wins, r.losses), r.score));
  }
  line(dashes);
  line("");
  line("* Dravons and Slingards Total Score for the Month of " + month + " *");
  line("");
  line(heading);
  line(dashes);
  double games = total_wins + total_losses;
  double computer_percent =
      games == 0 ? 0 : std::floor(total_losses / (total_losses + total_wins) * 100 + 0.5);
  double users_percent =
      games == 0 ? 0 : std::floor(total_wins / (total_wins + total_losses) * 100 + 0.5);
  bool computer_first = stats.computer_month_score >= total_score;
  std::string computer_row =
      scoreboard_row(computer_first ? 1 : 2, "King Computer", total_wins + total_losses,
                     total_losses, total_wins, computer_percent, stats.computer_month_score);
  std::string users_row =
      scoreboard_row(computer_first ? 2 : 1, "All Users    ", total_losses + total_wins, total_wins,
                     total_losses, users_percent, total_score);
  line(computer_first ? computer_row : users_row);
  line(computer_first ? users_row : computer_row);
  line(dashes);
  return text;
}

// Adds the game just ended to the month's statistics, starting a new month first when the
// calendar month has changed, and writes the statistics and this month's scoreboard.
void update_statistics() {
  std::string today = today_text();
  UserStats stats;
  if (probe_file(record_files::user_stats) == 0) {
    stats.date = today;
  } else {
    stats = parse_user_stats(read_file(record_files::user_stats));
  }
  // Only the month number counts: the same month of a later year goes on with the table.
  bool new_month = month_number(stats.date) != month_number(today);
  if (new_month) stats = UserStats{today, 0, {}};
  stats.date = today;

  std::string name = stats_name(visit().run.full_name);
  bool found = false;
  for (PlayerRecord& r : stats.records) {
    if (r.name != name) continue;
    if (war().game.player_won) {
      r.wins += 1;
      r.score += war().player.score;
    } else {
      r.losses += 1;
      stats.computer_month_score += war().computer.score;
    }
    found = true;
    break;
  }
  if (!found) {
    PlayerRecord r{name};
    if (war().game.player_won) {
      r.wins = 1;
      r.score = war().player.score;
    } else {
      r.losses = 1;
      stats.computer_month_score += war().computer.score;
    }
    stats.records.push_back(r);
  }
  // Any stable sort gives the ranking of the exchange sort that steps back after each swap.
  std::stable_sort(stats.records.begin(), stats.records.end(), ranks_before);

  if (new_month) probe_file(record_files::this_month);
  PreparedFile user_file(record_files::user_stats, user_stats_text(stats));
  PreparedFile board_file(record_files::this_month, scoreboard_text(stats));
  // The old month's scoreboard moves aside just before the emptied table takes its place, so a
  // crash can hardly fall between the two.
  if (new_month) rename_file(record_files::this_month, record_files::last_month);
  user_file.commit();
  board_file.commit();
}

}  // namespace

std::string stats_name(const std::string& full_name) {
  std::string name = full_name;
  for (char& c : name)
    if (c == ',' || c == '\r' || c == '\n') c = ' ';
  return skip_leading_blanks(name);
}

UserStats parse_user_stats(const std::string& text) {
  // Fields are separated by commas and line ends, as the file was written.
  std::vector<std::string> fields;
  bool first_line = true;
  for (const std::string& line : split_lines(text)) {
    if (line.empty() && !first_line) continue;
    first_line = false;
    size_t start = 0;
    for (;;) {
      size_t comma = line.find(',', start);
      fields.push_back(line.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  UserStats stats;
  if (!fields.empty()) stats.date = skip_leading_blanks(fields[0]);
  if (fields.size() > 1) stats.computer_month_score = field_number(fields[1]);
  for (size_t i = 2; i < fields.size(); i += 4) {
    PlayerRecord r;
    r.name = skip_leading_blanks(fields[i]);
    if (i + 1 < fields.size()) r.wins = static_cast<float>(field_number(fields[i + 1]));
    if (i + 2 < fields.size()) r.losses = static_cast<float>(field_number(fields[i + 2]));
    if (i + 3 < fields.size()) r.score = field_number(fields[i + 3]);
    stats.records.push_back(r);
  }
  return stats;
}

std::string user_stats_text(const UserStats& stats) {
  std::string text = stats.date + "\r\n" + number(stats.computer_month_score, 16) + " \r\n";
  for (const PlayerRecord& r : stats.records) {
    text += r.name + "," + number(r.wins) + " ," + number(r.losses) + " ," + number(r.score, 16) +
            " \r\n";
  }
  return text;
}

std::string scoreboard_row(double rank, const std::string& name, double games, double wins,
                           double losses, double win_percent, double score) {
  std::string name_field = name;
  name_field.resize(22, ' ');
  return right_aligned(whole_digits(rank), 3) + "   " + name_field + "  " +
         right_aligned(whole_digits(games), 4) + "  " + right_aligned(whole_digits(wins), 4) +
         "    " + right_aligned(whole_digits(losses), 4) + "  " +
         right_aligned(whole_digits(win_percent), 3) + " %  " +
         right_aligned(with_commas(whole_digits(score)), 10);
}

void record_game() {
  under_records_lock(update_statistics);

  visit().out.text_colour = 7;
  visit().out.bright = true;
  if (war().game.player_won) {
    war().computer.score = 0;
  } else {
    war().player.score = 0;
  }
  print_line("King Computer got" + number(war().computer.score) + " points and you got" +
             number(war().player.score) + " points for this game.");
  blank_line();
  wait_key();

  // The frame colour of the turn in which the game ended.
  visit().out.text_colour = war().game.player_turn ? 2 : 6;
  show_text_file(record_files::this_month);
}

void show_text_file(const char* name) {
  bool found = false;
  std::vector<std::string> lines;
  // Under the lock, so the empty file a probe leaves is never deleted just after another node
  // has put a real scoreboard in its place.
  under_records_lock([&] {
    if (probe_file(name) == 0) {
      remove_file(name);
    } else {
      found = true;
      lines = split_lines(read_file(name));
    }
  });
  if (!found) {
    blank_line();
    visit().out.bright = true;
    print_line("* Scoreboard file not found! *");
    return;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    print_line(lines[i]);
    if ((i + 1) % 22 == 0) wait_key();
  }
  blank_line();
  wait_key();
}

CommandEnd scoreboard_command() {
  for (;;) {
    visit().out.bright = true;
    print_prompt("Show which [T] this months or [L] last months scoreboard? -=> ");
    std::string key = read_key();
    if (key == "T") {
      show_text_file(record_files::this_month);
      break;
    }
    if (key == "L") {
      show_text_file(record_files::last_month);
      break;
    }
    // With the line gone every read answers Enter; the prompt then ends the game.
    if (visit().in.carrier_lost) break;
  }
  return CommandEnd::keep_turn;
}

}  // namespace dvs
