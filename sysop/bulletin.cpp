#include "sysop/bulletin.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "host/control.h"
#include "host/output.h"
#include "host/platform/files.h"
#include "host/platform/read_only.h"
#include "host/platform/system.h"
#include "host/platform/terminal_view.h"
#include "records/files.h"
#include "records/statistics.h"

namespace dvs {

namespace {

constexpr int columns = 80;

// A name as text: control bytes and DEL dropped (code page 437 above them stays).
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte != 127) out += c;
  }
  return out;
}

// Words of `text` in lines of at most `width` characters; later lines start with `indent`.
std::vector<std::string> wrapped(const std::string& text, size_t width, const std::string& indent) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(at, end - at);
    at = end + 1;
    std::string start = lines.empty() ? "" : indent;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
      start = indent;
    }
    if (line.empty()) {
      line = start + word;
    } else {
      line += " " + word;
    }
    // A word longer than a whole line is cut.
    while (line.size() > width) {
      lines.push_back(line.substr(0, width));
      line = indent + line.substr(width);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string length_text(float months) {
  return number(months);
}

// The shortest, longest and last game in the door's own words; one line when there is none.
std::vector<std::string> record_lines(const GameRecords& r) {
  if (r.longest.length <= 0 && r.last.length <= 0) return {"No game has been recorded yet."};
  auto names = [](const GameRecord& g) {
    return " months won by " + printable(g.winner) + " vs. " + printable(g.loser) + ".";
  };
  return {"The shortest game was" + length_text(r.shortest.length) + names(r.shortest),
          "The longest game was" + length_text(r.longest.length) + names(r.longest),
          "The last game lasted" + length_text(r.last.length) + names(r.last)};
}

std::string row_text(const ScoreRow& r) {
  return scoreboard_row(r.rank, r.name, r.games, r.wins, r.losses, r.win_percent, r.score);
}

std::string text_bulletin(const UserStats& stats, const GameRecords& records) {
  std::string text = scoreboard_text(stats) + "\r\n";
  for (const std::string& line : record_lines(records))
    for (const std::string& part : wrapped(line, columns - 1, "    ")) text += part + "\r\n";
  return text;
}

std::string ansi_bulletin(const Scoreboard& board, const GameRecords& records) {
  // The table sits in the middle of the 80 columns, as far as its widest row lets it; no line
  // reaches the last column, where a terminal would wrap.
  size_t widest = std::string(scoreboard_heading).size() + 1;
  for (const ScoreRow& r : board.ranks) widest = std::max(widest, row_text(r).size());
  for (const ScoreRow& r : board.totals) widest = std::max(widest, row_text(r).size());
  std::string indent(widest < columns - 1 ? std::min<size_t>(6, (columns - 1 - widest) / 2) : 0,
                     ' ');
  const std::string rule = indent + "\x1b[0;34m" + std::string(68, '\xc4');
  std::string text = "\x1b[0m\r\n";
  auto line = [&text](const std::string& s) { text += s + "\x1b[0m\r\n"; };
  auto centred = [](const std::string& s) {
    return std::string(s.size() < columns ? (columns - s.size()) / 2 : 0, ' ') + s;
  };
  line("\x1b[1;33m" + centred("\xcd\xcd\xcd Dravons and Slingards \xcd\xcd\xcd"));
  line("\x1b[0;33m" + centred("Scoreboard for the Month of " + board.month));
  line("");
  line(indent + "\x1b[1;37m" + scoreboard_heading);
  line(rule);
  for (const ScoreRow& r : board.ranks)
    line(indent + (r.rank <= 3 ? "\x1b[1;36m" : "\x1b[0;36m") + row_text(r));
  if (board.ranks.empty()) line(indent + "\x1b[0;37m      No games have been played this month.");
  line(rule);
  line("");
  line("\x1b[1;33m" + centred("Total Score for the Month of " + board.month));
  line("");
  line(indent + "\x1b[1;37m" + scoreboard_heading);
  line(rule);
  for (const ScoreRow& r : board.totals)
    line(indent + (r.name == "King Computer" ? "\x1b[1;31m" : "\x1b[1;32m") + row_text(r));
  line(rule);
  line("");
  for (const std::string& record : record_lines(records))
    for (const std::string& part : wrapped(record, columns - 1 - indent.size(), "    "))
      line(indent + "\x1b[0;35m" + part);
  return text;
}

// Text for a page: escaped, control bytes dropped, code page 437 as UTF-8.
std::string html_text(std::string_view text) {
  std::string out;
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        if (byte >= 128) {
          out += cp437_glyph(byte);
        } else if (byte >= 32 && byte != 127) {
          out += c;
        }
    }
  }
  return out;
}

std::string whole(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

// A score with a comma between every group of three digits, as the scoreboard writes it.
std::string score_text(double value) {
  return with_commas(whole(value));
}

std::string html_rows(const std::vector<ScoreRow>& rows, const char* row_class) {
  std::string html;
  for (const ScoreRow& r : rows) {
    std::string name = r.name;
    name.erase(name.find_last_not_of(' ') + 1);
    html += std::string("<tr class=\"") + row_class + "\"><td>" + whole(r.rank) +
            "</td><td class=\"name\">" + html_text(name) + "</td><td class=\"games\">" +
            whole(r.games) + "</td><td>" + whole(r.wins) + "</td><td>" + whole(r.losses) +
            "</td><td>" + whole(r.win_percent) + "&nbsp;%</td><td>" + score_text(r.score) +
            "</td></tr>\n";
  }
  return html;
}

const char* const table_head =
    "<thead><tr><th>Rank</th><th class=\"name\">Name</th><th class=\"games\">Games</th>"
    "<th>Wins</th><th>Losses</th><th>Win&nbsp;%</th><th>Score</th></tr></thead>\n";

std::string html_bulletin(const Scoreboard& board, const GameRecords& records) {
  const std::string month = html_text(board.month);
  std::string html =
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Dravons and Slingards Scoreboard for the Month of " +
      month +
      "</title>\n"
      "<style>\n"
      "body{margin:0 auto;max-width:46em;padding:0.5em;background:#000;color:#ccc;"
      "font-family:sans-serif;line-height:1.4}\n"
      "h1{color:#ff5;font-size:1.4em;margin:0.4em 0}\n"
      "h2{color:#fd5;font-size:1.1em;margin:1em 0 0.3em}\n"
      ".scroll{overflow-x:auto}\n"
      "table{border-collapse:collapse;width:100%}\n"
      "th{color:#fff;border-bottom:2px solid #55f}\n"
      "th,td{padding:0.2em 0.4em;text-align:right;white-space:nowrap}\n"
      "th.name,td.name{text-align:left;white-space:normal;overflow-wrap:anywhere}\n"
      "tr.rank td{color:#5ff}\n"
      "tr.total td{color:#5f5}\n"
      "p{color:#f5f}\n"
      "@media (max-width:32em){body{font-size:90%}th,td{padding:0.2em}.games{display:none}}\n"
      "</style>\n"
      "</head>\n"
      "<body>\n"
      "<h1>Dravons and Slingards</h1>\n"
      "<h2>Scoreboard for the Month of " +
      month +
      "</h2>\n"
      "<div class=\"scroll\">\n<table>\n" +
      table_head + "<tbody>\n";
  if (board.ranks.empty()) {
    html +=
        "<tr><td class=\"name\" colspan=\"7\">No games have been played this month.</td></tr>\n";
  } else {
    html += html_rows(board.ranks, "rank");
  }
  html += "</tbody>\n</table>\n</div>\n<h2>Total Score for the Month of " + month +
          "</h2>\n<div class=\"scroll\">\n<table>\n" + table_head + "<tbody>\n" +
          html_rows({board.totals[0], board.totals[1]}, "total") +
          "</tbody>\n</table>\n</div>\n<h2>Game Records</h2>\n";
  for (const std::string& line : record_lines(records)) html += "<p>" + html_text(line) + "</p>\n";
  html += "</body>\n</html>\n";
  return html;
}


}  // namespace

std::string bulletin_text(const std::string& format, UserStats stats, const GameRecords& records,
                          const Date& today) {
  // Statistics of another month are last month's: this month has no games yet. A date that
  // does not read keeps its callers, as the next game would; statistics of the month after the
  // clock's keep their month, as the door's scoreboard does.
  StatsMonth month = stats_month(stats.date, today);
  if (month == StatsMonth::other) stats = UserStats{};
  if (month != StatsMonth::one_later) {
    char date[16];
    std::snprintf(date, sizeof date, "%02d-01-2000", today.month);
    stats.date = date;
  }
  for (PlayerRecord& r : stats.records) r.name = printable(r.name);
  if (format == "text") return text_bulletin(stats, records);
  Scoreboard board = scoreboard_of(stats);
  if (format == "html") return html_bulletin(board, records);
  return ansi_bulletin(board, records);
}

int bulletin_main(const DoorOptions& options) {
  auto owned = std::make_unique<ReadOnlyPlatform>();
  ReadOnlyPlatform& machine = *owned;
  set_platform(std::move(owned));

  UserStats stats;
  GameRecords records;
  std::vector<SkippedLine> skipped_stats, skipped_records;
  try {
    // Read together under the lock, so that no door is half way through a game's records.
    RecordsLock lock;
    stats = parse_user_stats(read_file(record_files::user_stats), &skipped_stats);
    records = parse_game_records(read_file(record_files::game_records), &skipped_records);
  } catch (const FileFailure& failure) {
    std::fprintf(stderr, "dvs: cannot read the records: %s\n", failure.what.c_str());
    return exit_status::stopped;
  }
  report_skipped(record_files::user_stats, skipped_stats);
  report_skipped(record_files::game_records, skipped_records);
  for (const std::string& note : machine.notes()) std::fprintf(stderr, "%s\n", note.c_str());

  std::string bytes = bulletin_text(options.bulletin, stats, records, platform().clock().today());
  const std::string& file = options.argument;
  if (file.empty() || file == "-") {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0) {
      std::fprintf(stderr, "dvs: cannot write the bulletin: %s\n", std::strerror(errno));
      return exit_status::stopped;
    }
    return exit_status::ok;
  }
  std::string error = replace_file(file, bytes);
  if (!error.empty()) {
    std::fprintf(stderr, "dvs: %s\n", error.c_str());
    return exit_status::stopped;
  }
  return exit_status::ok;
}

}  // namespace dvs
