#include "records/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/state.h"
#include "host/error_trap.h"
#include "host/input.h"
#include "host/output.h"
#include "host/visit_state.h"
#include "records/files.h"

namespace dvs {

namespace {

constexpr const char* month_names[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};

std::string skip_leading_blanks(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  return start == std::string_view::npos ? std::string() : std::string(text.substr(start));
}

// Adds points or a game to a total, which stops at its bound rather than grow past what its
// field reads back; what is not a positive number adds nothing.
double added(double total, double more, double bound) {
  if (!(more > 0)) return total;
  return std::min(total + more, bound);
}

// One caller's line: name, wins, losses and score. False, with why, when it is not one.
bool parse_player(const std::string& line, PlayerRecord& record, std::string& why) {
  std::vector<std::string_view> fields;
  std::string_view rest = line;
  for (;;) {
    size_t comma = rest.find(',');
    fields.push_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (fields.size() != 4) {
    why = std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
          ", a player line has 4";
    return false;
  }
  double wins = 0, losses = 0, score = 0;
  if (!read_number_field(fields[1], 0, max_count, true, wins)) {
    why = "wins not a whole number from 0 to 9999999";
    return false;
  }
  if (!read_number_field(fields[2], 0, max_count, true, losses)) {
    why = "losses not a whole number from 0 to 9999999";
    return false;
  }
  if (!read_number_field(fields[3], 0, max_score, false, score)) {
    why = "score not a number from 0 to 1E+17";
    return false;
  }
  record = PlayerRecord{skip_leading_blanks(fields[0]), static_cast<float>(wins),
                        static_cast<float>(losses), score};
  return true;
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

bool ranks_before(const PlayerRecord& a, const PlayerRecord& b) {
  return ranks_above(a.score, a.losses, b.score, b.losses);
}

// A date as the statistics keep it: mm-dd-yyyy.
std::string date_text(const Date& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month, date.day, date.year);
  return text;
}

// A date mm-dd-yyyy (the leading zeros optional) read; false when the text is no such date.
bool read_date(std::string_view text, Date& date) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  int parts[3] = {0, 0, 0};
  size_t digits[3] = {0, 0, 0};
  int part = 0;
  for (char c : text) {
    if (c == '-' && part < 2 && digits[part] > 0) {
      ++part;
    } else if (c >= '0' && c <= '9' && digits[part] < 4) {
      parts[part] = parts[part] * 10 + (c - '0');
      ++digits[part];
    } else {
      return false;
    }
  }
  if (part != 2 || digits[0] > 2 || digits[1] > 2 || digits[2] != 4) return false;
  if (parts[0] < 1 || parts[0] > 12 || parts[1] < 1 || parts[1] > 31) return false;
  date = Date{parts[2], parts[0], parts[1]};
  return true;
}

// The lines of a scoreboard file the caller is shown: at most those of a scoreboard of
// `scoreboard_ranks` rows, or of a league table of `max_league_boards` boards.
size_t listed_lines(const char* name) {
  // A scoreboard lists its ranks and 14 lines more; the league's table has its boards and its
  // totals besides.
  return name == std::string_view(record_files::league_table)
             ? scoreboard_ranks + max_league_boards + 20
             : scoreboard_ranks + 14;
}

// Types the lines of a scoreboard file to the caller, as show_text_file tells.
void list_lines(std::vector<std::string> lines, size_t listed) {
  // A scoreboard of a huge month written by hand or by an older door is cut where ours ends.
  lines.resize(std::min(lines.size(), listed));
  for (size_t i = 0; i < lines.size(); ++i) {
    print_line(lines[i]);
    if ((i + 1) % 22 == 0) {
      int key = wait_key();
      if (key == 27 || key == 3 || key == 'Q' || key == 'q' || key == 'N' || key == 'n') {
        blank_line();
        return;
      }
    }
  }
  blank_line();
  wait_key();
}

}  // namespace

std::string with_commas(std::string digits) {
  size_t first = digits[0] == '-' ? 1 : 0;
  for (size_t at = digits.size(); at > first + 3;) {
    at -= 3;
    digits.insert(at, 1, ',');
  }
  return digits;
}

std::string record_statistics() {
  Clock& clock = platform().clock();
  const Date now = clock.today();
  const std::string today = date_text(now);
  UserStats stats;
  if (probe_file(record_files::user_stats) == 0) {
    stats.date = today;
  } else {
    std::vector<SkippedLine> skipped;
    stats = parse_user_stats(read_file(record_files::user_stats), &skipped);
    report_skipped(record_files::user_stats, skipped);
  }
  // Only a date that reads as one starts a new month. Statistics of the month after the clock's
  // are this month's (a clock set back across the 1st must not send them to last month's
  // scoreboard), and keep their date, so that the clock's next 1st does not either.
  const StatsMonth month = stats_month(stats.date, now);
  const bool new_month = month == StatsMonth::other;
  if (new_month) stats = UserStats{today, 0, {}};
  std::string kept;
  if (month == StatsMonth::one_later) {
    Date stored;
    read_date(stats.date, stored);
    kept = "DVS statistics of " + month_name(stored.month) + " " + std::to_string(stored.year) +
           " kept as this month's: the clock says " + today + ", the month before Date >" +
           date_time_text(now, clock.seconds());
  } else {
    stats.date = today;
  }

  std::string name = stats_name(visit().run.full_name);
  const bool won = war().game.player_won;
  bool found = false;
  for (PlayerRecord& r : stats.records) {
    if (r.name != name) continue;
    found = true;
    break;
  }
  if (!found) stats.records.push_back(PlayerRecord{name});
  for (PlayerRecord& r : stats.records) {
    if (r.name != name) continue;
    if (won) {
      r.wins = static_cast<float>(added(r.wins, 1, max_count));
      r.score = added(r.score, war().player.score, max_score);
    } else {
      r.losses = static_cast<float>(added(r.losses, 1, max_count));
      stats.computer_month_score =
          added(stats.computer_month_score, war().computer.score, max_score);
    }
    break;
  }
  // Any stable sort gives the ranking of the exchange sort that steps back after each swap.
  std::stable_sort(stats.records.begin(), stats.records.end(), ranks_before);

  if (new_month) {
    // Last month's scoreboard is written as a copy before the emptied table replaces the old
    // one: killed before that, the next game finds the old month and makes the change again;
    // killed after, last month's scoreboard is already in place.
    std::string old_board =
        probe_file(record_files::this_month) == 0 ? "" : read_file(record_files::this_month);
    rewrite_file(record_files::last_month, old_board);
    // Each step of a month's change lasts before the next is made, through a crash of the
    // machine too; in a month the renames wait for one sync of the folder at the end.
    sync_renames();
  }
  PreparedFile user_file(record_files::user_stats, user_stats_text(stats));
  std::string board = scoreboard_text(stats);
  PreparedFile board_file(record_files::this_month, board);
  // The statistics first: a scoreboard of the new month must never stand beside statistics of
  // the old, or the next game would take it for the old month's and copy it aside.
  user_file.commit();
  if (new_month) sync_renames();
  board_file.commit();
  if (!kept.empty()) write_log(kept);
  return board;
}

float win_percent(float wins, float losses) {
  if (losses == 0) return 100;
  if (wins == 0) return 0;
  return std::floor(wins / (wins + losses) * 100.0f + 0.5f);
}

bool ranks_above(double score, double losses, double other_score, double other_losses) {
  if (score != other_score) return score > other_score;
  return losses < other_losses;
}

std::string month_name(int month) {
  return month >= 1 && month <= 12 ? month_names[month - 1] : "";
}

Scoreboard scoreboard_of(const UserStats& stats) {
  Scoreboard board;
  board.month = month_name(month_of_date(stats.date));
  double total_wins = 0, total_losses = 0, total_score = 0;
  for (const PlayerRecord& r : stats.records) {
    total_wins += r.wins;
    total_losses += r.losses;
    total_score += r.score;
  }
  // In ranking order, as the door keeps the file; one changed by hand is ranked again.
  std::vector<PlayerRecord> ranked = stats.records;
  std::stable_sort(ranked.begin(), ranked.end(), ranks_before);
  double rank = 0;
  for (const PlayerRecord& r : ranked) {
    if (++rank > scoreboard_ranks) break;
    board.ranks.push_back(ScoreRow{rank, r.name, r.wins + r.losses, r.wins, r.losses,
                                   win_percent(r.wins, r.losses), r.score});
  }
  double games = total_wins + total_losses;
  double computer_percent =
      games == 0 ? 0 : std::floor(total_losses / (total_losses + total_wins) * 100 + 0.5);
  double users_percent =
      games == 0 ? 0 : std::floor(total_wins / (total_wins + total_losses) * 100 + 0.5);
  bool computer_first = stats.computer_month_score >= total_score;
  ScoreRow computer{
      computer_first ? 1.0 : 2.0, "King Computer",           games, total_losses, total_wins,
      computer_percent,           stats.computer_month_score};
  ScoreRow users{computer_first ? 2.0 : 1.0,
                 "All Users    ",
                 games,
                 total_wins,
                 total_losses,
                 users_percent,
                 total_score};
  board.totals[0] = computer_first ? computer : users;
  board.totals[1] = computer_first ? users : computer;
  return board;
}

std::string scoreboard_text(const UserStats& stats) {
  Scoreboard board = scoreboard_of(stats);
  std::string dashes(68, '-');
  std::string text;
  auto line = [&text](const std::string& s) { text += s + "\r\n"; };
  auto row = [&line](const ScoreRow& r) {
    line(scoreboard_row(r.rank, r.name, r.games, r.wins, r.losses, r.win_percent, r.score));
  };
  line("");
  line("* Dravons and Slingards Scoreboard for the Month of " + board.month + " *");
  line("");
  line(scoreboard_heading);
  line(dashes);
  for (const ScoreRow& r : board.ranks) row(r);
  line(dashes);
  line("");
  line("* Dravons and Slingards Total Score for the Month of " + board.month + " *");
  line("");
  line(scoreboard_heading);
  line(dashes);
  row(board.totals[0]);
  row(board.totals[1]);
  line(dashes);
  return text;
}

std::string stats_name(const std::string& full_name) {
  std::string name = full_name;
  for (char& c : name)
    if (c == ',' || c == '\r' || c == '\n') c = ' ';
  return skip_leading_blanks(name);
}

int month_of_date(const std::string& date) {
  Date read;
  return read_date(date, read) ? read.month : 0;
}

StatsMonth stats_month(const std::string& date, const Date& today) {
  Date stored;
  if (!read_date(date, stored)) return StatsMonth::unread;
  // Only the month number tells the same month: a board quiet for a year goes on with its table.
  if (stored.month == today.month) return StatsMonth::same;
  const int later = (stored.year - today.year) * 12 + (stored.month - today.month);
  return later == 1 ? StatsMonth::one_later : StatsMonth::other;
}

UserStats parse_user_stats(const std::string& text, std::vector<SkippedLine>* skipped) {
  // Line by line: the date, King Computer's points, then one caller a line. A line that does
  // not read is left out whole, so it never shifts the fields of the lines after it.
  UserStats stats;
  auto skip = [&](size_t index, std::string why) {
    if (skipped) skipped->push_back(SkippedLine{index + 1, std::move(why)});
  };
  enum class Place { date, computer, players } place = Place::date;
  std::vector<std::string> lines = split_lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    PlayerRecord record;
    std::string why;
    if (place == Place::date) {
      place = Place::computer;
      if (month_of_date(line) != 0) {
        stats.date = skip_leading_blanks(line);
        continue;
      }
      // A file whose first lines were lost may begin with a caller.
      if (parse_player(line, record, why)) {
        stats.records.push_back(record);
        place = Place::players;
        skip(i, "not a date mm-dd-yyyy; read as a player");
        continue;
      }
      stats.date = skip_leading_blanks(line);
      skip(i, "not a date mm-dd-yyyy");
      continue;
    }
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (place == Place::computer) {
      place = Place::players;
      if (read_number_field(line, 0, max_score, false, stats.computer_month_score)) continue;
      if (parse_player(line, record, why)) {
        stats.records.push_back(record);
        skip(i, "King Computer's points missing; read as a player");
        continue;
      }
      skip(i, "King Computer's points not a number from 0 to 1E+17");
      continue;
    }
    if (parse_player(line, record, why)) {
      stats.records.push_back(record);
    } else {
      skip(i, why);
    }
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

std::string column_name(const std::string& name) {
  if (name.size() <= name_column) return name;
  // Callers' names hold no brackets: a bracketed word at the end is a board's tag.
  size_t open = name.rfind(" [");
  const size_t tag = open == std::string::npos ? 0 : name.size() - open - 3;
  if (name.back() != ']' || tag < 1 || tag > 8 || tag + 3 >= name_column)
    return name.substr(0, name_column);
  std::string kept = name.substr(0, name_column - (tag + 3));
  while (!kept.empty() && kept.back() == ' ') kept.pop_back();
  return kept + name.substr(open);
}

std::string scoreboard_row(double rank, const std::string& name, double games, double wins,
                           double losses, double win_percent, double score) {
  std::string name_field = column_name(name);
  name_field.resize(name_column, ' ');
  return right_aligned(whole_digits(rank), 3) + "   " + name_field + "  " +
         right_aligned(whole_digits(games), 4) + "  " + right_aligned(whole_digits(wins), 4) +
         "    " + right_aligned(whole_digits(losses), 4) + "  " +
         right_aligned(whole_digits(win_percent), 3) + " %  " +
         right_aligned(with_commas(whole_digits(score)), 10);
}

void show_points_and_scoreboard(const std::string& scoreboard) {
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
  list_lines(split_lines(scoreboard), listed_lines(record_files::this_month));
}

void show_text_file(const char* name) {
  const size_t listed = listed_lines(name);
  bool found = false;
  std::vector<std::string> lines;
  // Under the lock, so the empty file a probe leaves is never deleted just after another node
  // has put a real scoreboard in its place.
  under_records_lock([&] {
    if (probe_file(name) == 0) {
      remove_file(name);
    } else {
      found = true;
      // No more than the lines listed are read: a scoreboard of our rows takes some 70 bytes a
      // line, and a huge file written by hand or by an older door is read no further.
      const size_t most = listed * 512;
      std::string text = read_file(name, most);
      lines = split_lines(text);
      if (text.size() == most && !lines.empty()) lines.pop_back();  // cut short inside it
    }
  });
  if (!found) {
    blank_line();
    visit().out.bright = true;
    print_line("* Scoreboard file not found! *");
    return;
  }
  list_lines(std::move(lines), listed);
}

CommandEnd scoreboard_command() {
  // A board in a league offers the league's table too; without one the question is as ever.
  const bool league = league_configured();
  for (;;) {
    visit().out.bright = true;
    print_prompt(league
                     ? "Show which [T] this months, [L] last months or [E] league scoreboard? -=> "
                     : "Show which [T] this months or [L] last months scoreboard? -=> ");
    std::string key = read_key();
    if (key == "T") {
      show_text_file(record_files::this_month);
      break;
    }
    if (key == "L") {
      show_text_file(record_files::last_month);
      break;
    }
    if (league && key == "E") {
      show_text_file(record_files::league_table);
      break;
    }
    // With the line gone every read answers Enter; the prompt then ends the game.
    if (visit().in.carrier_lost) break;
  }
  return CommandEnd::keep_turn;
}

}  // namespace dvs
