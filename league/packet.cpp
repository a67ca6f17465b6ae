/*
 * Writes league packets as text and reads them back, the two sides mirroring each other line by
 * line. packet_text puts the header lines in a fixed order, appends the member and player rows,
 * and closes with a checksum of all it has written so far. read_packet proves size, last line end
 * and checksum before it looks at any content, then takes the header in the same order and the
 * rows after it. The row readers and writers come in pairs over the same blank-separated fields,
 * with the name last, so a change to one side needs the same change in the other.
 */
#include "league/packet.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>

#include "host/drop_file.h"
#include "records/files.h"
#include "records/statistics.h"

namespace dvs {

namespace {

constexpr std::string_view crlf = "\r\n";

const char* kind_word(PacketKind kind) {
  return kind == PacketKind::standings ? "standings" : "table";
}

// A place past the end of the text counts as no digit, so a short text gives false instead of a
// read out of range.
bool digits_at(std::string_view text, std::initializer_list<size_t> places) {
  for (size_t i : places)
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  return true;
}

bool read_whole(std::string_view text, double highest, double& value) {
  return read_number_field(text, 0, highest, true, value);
}

bool read_address(std::string_view text, FtnAddress& address) {
  std::optional<FtnAddress> a = parse_address(text);
  if (a) address = *a;
  return a.has_value();
}

}  // namespace

// Fields are stored as they pass, so after false the board may be half filled; read_packet drops
// it and refuses the packet.
bool read_board_fields(std::string_view text, TableBoard& board, std::string& why) {
  std::vector<std::string_view> f;
  std::string_view rest;
  if (!split_fields(text, 7, f, rest)) {
    why =
        "a member line has an address, when heard, players, wins, losses, score, King "
        "Computer's points and a name";
    return false;
  }
  if (!read_address(f[0], board.address)) {
    why = "not an address zone:net/node";
    return false;
  }
  if (f[1] != "-" && !is_moment_text(f[1])) {
    why = "when heard is not yyyy-mm-ddThh:mm:ss or -";
    return false;
  }
  board.heard = std::string(f[1]);
  // Players, wins, losses and score are totals over a board's players, so their bounds grow with
  // the 500 rows a packet may hold: wins go up to 500 x 9999999 = 4999999500. King Computer's
  // points are one figure and keep the bound of a single score.
  const double rows = static_cast<double>(max_packet_rows);
  if (!read_whole(f[2], rows, board.players) || !read_whole(f[3], rows * max_count, board.wins) ||
      !read_whole(f[4], rows * max_count, board.losses) ||
      !read_whole(f[5], rows * max_score, board.score) ||
      !read_whole(f[6], max_score, board.computer)) {
    why = "a number out of range";
    return false;
  }
  if (!read_name(rest, board.name)) {
    why = "no board name";
    return false;
  }
  return true;
}

// An empty `heard` is written as "-", since an empty field would not read back. It returns as "-",
// not as an empty text.
std::string board_fields(const TableBoard& b) {
  return address_text(b.address) + " " + (b.heard.empty() ? "-" : b.heard) + " " +
         whole_text(b.players) + " " + whole_text(b.wins) + " " + whole_text(b.losses) + " " +
         whole_text(b.score) + " " + whole_text(b.computer) + " " + b.name;
}

uint32_t crc32_of(std::string_view bytes) {
  // Called with no buffer, zlib's crc32 gives its starting value, 0, which is also the result for
  // empty input.
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes the length as a 32-bit count; packets are far smaller, but go in steps anyway.
  while (!bytes.empty()) {
    uInt n = static_cast<uInt>(std::min<size_t>(bytes.size(), 1u << 30));
    // The running value goes into each call, so the result is the same as for all the bytes in one
    // call.
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), n);
    bytes.remove_prefix(n);
  }
  return static_cast<uint32_t>(crc);
}

std::string month_text(const Date& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d", date.year % 10000, date.month);
  return text;
}

bool is_month_text(std::string_view text) {
  // The length is tested first, which keeps the indexing here and below within the text.
  if (text.size() != 7 || text[4] != '-' || !digits_at(text, {0, 1, 2, 3, 5, 6})) return false;
  int month = (text[5] - '0') * 10 + (text[6] - '0');
  return month >= 1 && month <= 12;
}

// `seconds` counts from midnight and loses its fraction: 64945.9 gives 18:02:25. Hours wrap at 24,
// so 86400 gives 00:00:00 with the date as passed in.
std::string moment_text(const Date& date, double seconds) {
  long s = static_cast<long>(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02ld:%02ld:%02ld", date.year % 10000,
                date.month, date.day, s / 3600 % 24, s / 60 % 60, s % 60);
  return text;
}

// Checks the shape, and the range of the month alone; day, hour, minute and second need only be
// digits.
bool is_moment_text(std::string_view text) {
  return text.size() == 19 && is_month_text(text.substr(0, 7)) && text[7] == '-' &&
         text[10] == 'T' && text[13] == ':' && text[16] == ':' &&
         digits_at(text, {8, 9, 11, 12, 14, 15, 17, 18});
}

// Rounds halves up, 2.5 to 3, and writes every digit without an exponent: 1e17 becomes 1 and
// seventeen zeros.
std::string whole_text(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", std::floor(value + 0.5) + 0.0);
  return text;
}

// Every counted field must have a blank after it. Two blanks in a row make an empty field, which
// the address and number checks then refuse. The fields and `rest` are views into the caller's
// text and last no longer than it does.
bool split_fields(std::string_view text, size_t count, std::vector<std::string_view>& fields,
                  std::string_view& rest) {
  fields.clear();
  for (size_t i = 0; i < count; ++i) {
    size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return false;
    fields.push_back(text.substr(0, blank));
    text.remove_prefix(blank + 1);
  }
  rest = text;
  return true;
}

// `name` is overwritten even when the result is false. A name of nothing but blanks is refused,
// while blanks within or after a name stay.
bool read_name(std::string_view text, std::string& name) {
  name = clean_name(text);
  return name.find_first_not_of(' ') != std::string::npos;
}

// For "21:1/101 3 1 912 Ann Lee" the four fields end at 912 and the rest, blank included, is the
// name. As with a board's line, false may leave the player partly filled.
bool read_player_fields(std::string_view text, LeaguePlayer& player, std::string& why) {
  std::vector<std::string_view> f;
  std::string_view rest;
  if (!split_fields(text, 4, f, rest)) {
    why = "a player line has a board's address, wins, losses, score and a name";
    return false;
  }
  if (!read_address(f[0], player.board)) {
    why = "not an address zone:net/node";
    return false;
  }
  if (!read_whole(f[1], max_count, player.wins) || !read_whole(f[2], max_count, player.losses)) {
    why = "wins or losses not a whole number from 0 to 9999999";
    return false;
  }
  if (!read_whole(f[3], max_score, player.score)) {
    why = "score not a whole number from 0 to 1E+17";
    return false;
  }
  if (!read_name(rest, player.name)) {
    why = "no player name";
    return false;
  }
  return true;
}

std::string player_fields(const LeaguePlayer& p) {
  return address_text(p.board) + " " + whole_text(p.wins) + " " + whole_text(p.losses) + " " +
         whole_text(p.score) + " " + p.name;
}

// Members go before players because read_packet takes no member line once it has seen a player.
std::string packet_rows(const Packet& p) {
  std::string rows;
  for (const TableBoard& b : p.boards) rows.append("member ").append(board_fields(b)).append(crlf);
  for (const LeaguePlayer& player : p.players)
    rows.append("player ").append(player_fields(player)).append(crlf);
  return rows;
}

std::string packet_text(const Packet& p) {
  return packet_text(p, packet_rows(p));
}

std::string packet_text(const Packet& p, std::string_view rows) {
  std::string text;
  text.reserve(rows.size() + 512);
  auto line = [&](std::string_view keyword, const std::string& value) {
    text.append(keyword).append(" ").append(value).append(crlf);
  };
  text.append(packet_format).append(crlf);
  line("kind", kind_word(p.kind));
  line("league", p.league);
  line("from", address_text(p.from));
  line("to", address_text(p.to));
  line("board", p.board);
  line("month", p.month);
  line("serial", std::to_string(p.serial));
  // The reader demands this line in standings and refuses it in a table, so the condition must be
  // the same on both sides.
  if (p.kind == PacketKind::standings) line("computer", whole_text(p.computer));
  text.append(rows);
  char crc[16];
  // The checksum is taken before its own line is added and covers the CR LF just ahead of it. The
  // zero padding matters: the reader wants exactly eight digits.
  std::snprintf(crc, sizeof crc, "%08x", crc32_of(text));
  line("crc", crc);
  return text;
}

// The checksum comes before any parsing, so damage on the way is reported as such and not as some
// odd line. After a refusal `packet` may hold the part read so far; only `ok` tells whether it
// counts.
PacketRead read_packet(std::string_view bytes) {
  PacketRead read;
  auto refuse = [&](std::string why) {
    read.error = std::move(why);
    return read;
  };
  if (bytes.size() > max_packet_size) return refuse("larger than 256 KB");
  if (bytes.size() < 2 || bytes.substr(bytes.size() - 2) != crlf)
    return refuse("the last line does not end with CR LF");
  // The checksum line covers every byte before it.
  size_t last = bytes.rfind(crlf, bytes.size() - 3);
  // The search skips the final CR LF, so `last` is where the last line begins, or 0 when there is
  // just one line.
  last = last == std::string_view::npos ? 0 : last + 2;
  std::string_view crc_line = bytes.substr(last, bytes.size() - 2 - last);
  // Twelve characters are "crc " and eight hex digits.
  if (crc_line.size() != 12 || crc_line.substr(0, 4) != "crc ")
    return refuse("no checksum line at the end");
  uint32_t given = 0;
  for (char c : crc_line.substr(4)) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
    if (digit < 0) return refuse("the checksum is not eight hex digits");
    // Each digit moves the earlier ones up four bits, so eight of them fill the 32 bits exactly.
    given = given << 4 | static_cast<uint32_t>(digit);
  }
  std::string_view body = bytes.substr(0, last);
  if (crc32_of(body) != given) return refuse("wrong checksum");

  Packet& p = read.packet;
  size_t number = 0;
  std::string_view keyword, value;
  // The next line, split into its keyword and value; false at the end of the body.
  auto next = [&]() {
    if (body.empty()) return false;
    // The body is empty or ends with CR LF, and cutting whole lines off its front keeps it so; the
    // search therefore finds an end each time.
    size_t end = body.find(crlf);
    std::string_view line = body.substr(0, end);
    body.remove_prefix(end + 2);
    ++number;
    size_t blank = line.find(' ');
    keyword = line.substr(0, blank);
    value = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    return true;
  };
  // Names the line `next` took last. When the body runs out, that is still the last line there
  // was.
  auto at_line = [&](const std::string& why) {
    return "line " + std::to_string(number) + ": " + why;
  };
  // A bare CR or LF inside a line would make it two lines to another reader.
  size_t line = 1;
  // This runs ahead of the parsing because cleaning a name would drop a stray CR unnoticed. A CR
  // LF pair is stepped over as one line end.
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
      ++i;
      ++line;
    } else if (body[i] == '\r' || body[i] == '\n') {
      return refuse("line " + std::to_string(line) + ": a bare CR or LF");
    }
  }
  if (!next() || std::string(keyword) + " " + std::string(value) != packet_format)
    return refuse("line 1: not a DVS league packet of version 1");
  // The header, in this order.
  const char* header[] = {"kind", "league", "from", "to", "board", "month", "serial"};
  // `kind` has to be known before the rest: it decides whether a computer line follows and which
  // rows are allowed. `from` is needed later to check the players of a standings packet.
  for (const char* expected : header) {
    if (!next() || keyword != expected) return refuse(at_line(std::string(expected) + " expected"));
    std::string why;
    if (keyword == "kind") {
      if (value == "standings")
        p.kind = PacketKind::standings;
      else if (value == "table")
        p.kind = PacketKind::table;
      else
        why = "kind is standings or table";
    } else if (keyword == "league") {
      if (!read_name(value, p.league)) why = "no league name";
    } else if (keyword == "from" || keyword == "to") {
      if (!read_address(value, keyword == "from" ? p.from : p.to))
        why = std::string(keyword) + " is not an address zone:net/node";
    } else if (keyword == "board") {
      if (!read_name(value, p.board)) why = "no board name";
    } else if (keyword == "month") {
      if (!is_month_text(value)) why = "month is not yyyy-mm";
      p.month = std::string(value);
    } else if (keyword == "serial") {
      double serial = 0;
      // Digits only, so a sign, point or exponent is refused here. The upper bound of 2^53 - 1
      // keeps the double exact, and the conversion below loses nothing.
      if (value.find_first_not_of("0123456789") != std::string_view::npos ||
          !read_number_field(value, 1, static_cast<double>(max_serial), true, serial))
        why = "serial is not a whole number from 1";
      p.serial = static_cast<uint64_t>(serial);
    }
    if (!why.empty()) return refuse(at_line(why));
  }
  if (p.kind == PacketKind::standings) {
    if (!next() || keyword != "computer") return refuse(at_line("computer expected"));
    if (!read_whole(value, max_score, p.computer))
      return refuse(at_line("King Computer's points not a whole number from 0 to 1E+17"));
  }
  // There may be no rows at all: a packet that ends after its header is accepted.
  while (next()) {
    std::string why;
    if (keyword == "member" && p.kind == PacketKind::table && p.players.empty()) {
      // Tested before the row is added, so 500 rows pass and the 501st refuses the packet.
      if (p.boards.size() == max_packet_rows) return refuse("more than 500 member rows");
      TableBoard board;
      if (!read_board_fields(value, board, why)) return refuse(at_line(why));
      p.boards.push_back(std::move(board));
    } else if (keyword == "player") {
      if (p.players.empty()) p.players.reserve(64);
      if (p.players.size() == max_packet_rows) return refuse("more than 500 player rows");
      LeaguePlayer player;
      if (!read_player_fields(value, player, why)) return refuse(at_line(why));
      // A board may report its own players only; in a table the players may come from different
      // boards.
      if (p.kind == PacketKind::standings && player.board != p.from)
        return refuse(at_line("a player of another board in a board's standings"));
      p.players.push_back(std::move(player));
    } else {
      // The keyword is whatever the packet held, so it is cleaned before it goes into the error
      // text.
      return refuse(at_line("\"" + clean_name(keyword) + "\" is not a line of a " +
                            kind_word(p.kind) + " packet here"));
    }
  }
  read.ok = true;
  return read;
}

}  // namespace dvs
