/*
 * Keeps what a board knows of its league, merges packets into it and prints the result.
 * parse_state and state_text carry the state from and to its file; check_packet judges a packet
 * without changing anything, and take_packet then merges it, turning the month first if need be.
 * league_table picks or ranks the table from that state, and league_table_text lays it out.
 * state.version ties the merge to the sending: it is raised when the month turns or a board's
 * standings really differ, and left alone when the same standings come again.
 */
#include "league/standings.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "host/lines.h"
#include "records/files.h"
#include "records/statistics.h"

namespace dvs {

namespace {

// Compared whole with the first line of the file, so a changed number here makes parse_state
// refuse the states written before.
constexpr const char* state_format = "DVS-LEAGUE-STATE 1";
constexpr const char* crlf = "\r\n";

// A file name of the outbound as this program makes them.
bool is_file_name(std::string_view text) {
  // Both names would pass the character test below. As that test lets no slash through, a name
  // can't lead out of its folder.
  if (text.empty() || text == "." || text == "..") return false;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The digits test keeps signs, points and exponents away from read_number_field. The count passes
// through a double, which holds each whole number exactly up to 2^53, so max_serial must not go
// above that. `value` is untouched on failure.
bool read_count(std::string_view text, uint64_t& value) {
  double v = 0;
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos ||
      !read_number_field(text, 0, static_cast<double>(max_serial), true, v))
    return false;
  value = static_cast<uint64_t>(v);
  return true;
}

// Eight hex digits.
bool read_crc(std::string_view text, uint32_t& crc) {
  // Lower case only, as state_text writes it with %08x. With eight such digits stoul can't throw
  // and the value fits 32 bits.
  if (text.size() != 8 || text.find_first_not_of("0123456789abcdef") != std::string_view::npos)
    return false;
  crc = static_cast<uint32_t>(std::stoul(std::string(text), nullptr, 16));
  return true;
}

bool read_address_field(std::string_view text, FtnAddress& address) {
  std::optional<FtnAddress> a = parse_address(text);
  if (a) address = *a;
  return a.has_value();
}

// The month of a board's standings or of a table: yyyy-mm, or "-" for none.
bool read_month_field(std::string_view text, std::string& month) {
  if (text != "-" && !is_month_text(text)) return false;
  month = std::string(text);
  return true;
}

// A fixed-width cell: cut, or filled with blanks.
std::string cell(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// A scoreboard row with the board column put in after the name: the row is the monthly
// scoreboard's, 12 characters wider (79 in all).
std::string league_row(double rank, const std::string& name, const std::string& column, double wins,
                       double losses, double score) {
  // Without games there is nothing to divide by, so the percentage is set to 0 and win_percent is
  // not called.
  const double games = wins + losses;
  const double percent =
      games == 0 ? 0 : win_percent(static_cast<float>(wins), static_cast<float>(losses));
  std::string row = scoreboard_row(rank, name, games, wins, losses, percent, score);
  // 28 is where the name ends: 6 characters of rank and 22 of name. insert throws if the row is
  // shorter than that, so a change of scoreboard_row's layout must be followed here and in the
  // heading of league_table_text.
  return row.insert(28, "  " + cell(column, 10));
}

}  // namespace

// The pointer goes stale when a board is added to the state, as board_of may do.
BoardStandings* LeagueState::board(const FtnAddress& address) {
  for (BoardStandings& b : boards)
    if (b.address == address) return &b;
  return nullptr;
}

// An unknown receiver is added with version 0 and nothing pending. Adding one may move the others,
// so a reference from an earlier call must not be used after that.
Receiver& LeagueState::receiver(const FtnAddress& address) {
  for (Receiver& r : receivers)
    if (r.address == address) return r;
  receivers.push_back(Receiver{address, 0, ""});
  return receivers.back();
}

// The order of the lines carries meaning, since parse_state gives each line to the last "board",
// "held" or "table" above it. The table therefore comes last, and a board's held standings follow
// its current ones.
std::string state_text(const LeagueState& s) {
  std::string text;
  auto line = [&](const std::string& keyword, const std::string& value) {
    text += keyword + " " + value + crlf;
  };
  text += std::string(state_format) + crlf;
  line("month", s.month);
  line("version", std::to_string(s.version));
  line("sent", std::to_string(s.sent));
  for (const Receiver& r : s.receivers)
    line("receiver", address_text(r.address) + " " + std::to_string(r.version) + " " +
                         (r.pending.empty() ? "-" : r.pending));
  for (const BoardStandings& b : s.boards) {
    // Empty texts are written as "-", because the fields are divided by blanks and an empty one
    // would be lost.
    line("board", address_text(b.address) + " " + std::to_string(b.serial) + " " +
                      (b.heard.empty() ? "-" : b.heard) + " " + b.month);
    for (const TakenPacket& t : b.taken) {
      char crc[16];
      std::snprintf(crc, sizeof crc, "%08x", t.crc);
      line("taken", std::to_string(t.serial) + " " + crc);
    }
    line("computer", whole_text(b.computer));
    for (const LeaguePlayer& p : b.players) line("player", player_fields(p));
    // Nothing is written for a board that holds nothing; on reading, held_month keeps its default
    // "-".
    if (b.held_month == "-") continue;
    line("held", b.held_month);
    line("computer", whole_text(b.held_computer));
    for (const LeaguePlayer& p : b.held_players) line("player", player_fields(p));
  }
  if (s.table.month != "-") {
    line("table", s.table.month);
    for (const TableBoard& b : s.table.boards) line("member", board_fields(b));
    for (const LeaguePlayer& p : s.table.players) line("player", player_fields(p));
  }
  return text;
}

// `state` is emptied first and filled as the lines are read, so after a false answer it holds only
// a part and must not be used.
bool parse_state(const std::string& text, LeagueState& state, std::string& why) {
  state = LeagueState{};
  std::vector<std::string> lines = split_lines(text);
  if (lines.empty() || lines[0] != state_format) {
    why = "line 1: not the state of a DVS league";
    return false;
  }
  // Set by the "table" line and not cleared again: from there on player lines belong to the table,
  // and a "board" line is refused.
  bool in_table = false;
  bool in_held = false;  // the lines after "held" are a board's held standings
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.empty()) continue;
    size_t blank = line.find(' ');
    std::string keyword = line.substr(0, blank);
    std::string_view value =
        blank == std::string::npos ? std::string_view() : std::string_view(line).substr(blank + 1);
    std::vector<std::string_view> f;
    std::string_view rest;
    bool ok = true;
    std::string detail;
    if (keyword == "month") {
      ok = read_month_field(value, state.month);
    } else if (keyword == "version") {
      ok = read_count(value, state.version);
    } else if (keyword == "sent") {
      ok = read_count(value, state.sent);
    } else if (keyword == "receiver") {
      Receiver r;
      // The order of the tests matters: f[0] and f[1] exist only when split_fields has succeeded.
      // "21:1/101 7 -" gives version 7 and no pending file.
      ok = split_fields(value, 2, f, rest) && read_address_field(f[0], r.address) &&
           read_count(f[1], r.version) && (rest == "-" || is_file_name(rest));
      if (ok) {
        r.pending = rest == "-" ? "" : std::string(rest);
        state.receivers.push_back(r);
      }
    } else if (keyword == "board" && !in_table) {
      BoardStandings b;
      ok = split_fields(value, 3, f, rest) && read_address_field(f[0], b.address) &&
           read_count(f[1], b.serial) && (f[2] == "-" || is_moment_text(f[2])) &&
           read_month_field(rest, b.month);
      if (ok) {
        b.heard = f[2] == "-" ? "" : std::string(f[2]);
        state.boards.push_back(b);
        // A new board begins with its current standings, so the lines that follow must not go on
        // filling the held ones.
        in_held = false;
      }
    } else if (keyword == "taken" && !in_table && !state.boards.empty()) {
      // Written since the toss knows packets by their bytes; a state without them reads.
      TakenPacket t;
      ok = split_fields(value, 1, f, rest) && read_count(f[0], t.serial) && read_crc(rest, t.crc);
      if (ok) state.boards.back().taken.push_back(t);
    } else if (keyword == "held" && !in_table && !in_held && !state.boards.empty()) {
      // As in_held must be false to come here, a second "held" line for the same board is refused
      // instead of mixing two months.
      in_held = true;
      ok = read_month_field(value, state.boards.back().held_month) && value != "-";
    } else if (keyword == "computer" && !in_table && !state.boards.empty()) {
      BoardStandings& b = state.boards.back();
      // The same keyword serves both sets of standings; whether a "held" line came before decides
      // which one is filled.
      ok = read_number_field(value, 0, max_score, true, in_held ? b.held_computer : b.computer);
    } else if (keyword == "player" && (in_table || !state.boards.empty())) {
      LeaguePlayer p;
      ok = read_player_fields(value, p, detail);
      if (ok && in_table) {
        state.table.players.push_back(p);
      } else if (ok) {
        BoardStandings& b = state.boards.back();
        (in_held ? b.held_players : b.players).push_back(p);
      }
    } else if (keyword == "table" && !in_table) {
      in_table = true;
      ok = read_month_field(value, state.table.month) && state.table.month != "-";
    } else if (keyword == "member" && in_table) {
      TableBoard b;
      ok = read_board_fields(value, b, detail);
      if (ok) state.table.boards.push_back(b);
    } else {
      ok = false;
      detail = "\"" + keyword + "\" is not a line of the state here";
    }
    if (!ok) {
      // `i` counts from 0 and the message from 1. Where no reader gave a detail, the general words
      // stand in.
      why = "line " + std::to_string(i + 1) + ": " + (detail.empty() ? "does not read" : detail);
      return false;
    }
  }
  return true;
}

// The first check that fails gives the reason, so the order decides what is reported. Who sent the
// packet is settled before its month and serial are looked at.
Verdict check_packet(const LeagueSettings& settings, const LeagueState& state, const Packet& packet,
                     const std::string& this_month,
                     const std::optional<FtnAddress>& authenticated) {
  auto refuse = [](std::string why) { return Verdict{Verdict::Kind::refuse, std::move(why)}; };
  const std::string from = address_text(packet.from);
  if (packet.league != settings.league)
    return refuse("of the league \"" + packet.league + "\", not \"" + settings.league + "\"");
  if (packet.to != settings.address)
    return refuse("addressed to " + address_text(packet.to) + ", not to this board");
  if (authenticated && *authenticated != packet.from)
    return refuse("it claims to be from " + from + " but the mailer's session was with " +
                  address_text(*authenticated));
  // The hub takes standings from its members, and a member takes tables from its hub; the other
  // two pairings are refused.
  if (settings.is_hub()) {
    if (!settings.member(packet.from)) return refuse(from + " is not a member of the league");
    if (packet.kind != PacketKind::standings)
      return refuse("a league table, which only members take");
  } else {
    if (packet.from != settings.hub)
      return refuse(from + " is not the league's hub " + address_text(settings.hub));
    if (packet.kind != PacketKind::table) return refuse("standings, which only the hub takes");
  }
  // Months written yyyy-mm sort as text in the order of time: "2024-09" comes before "2024-10".
  // While the table's month is "-" there is nothing to be earlier than.
  if (state.month != "-" && packet.month < state.month)
    return refuse("of " + packet.month + ", a month before the table's " + state.month);
  // Comes before the serial check, so the serial of a waiting packet is first compared when its
  // month has come.
  if (packet.month > this_month)
    return Verdict{Verdict::Kind::wait, "of " + packet.month + ", a month still to come here"};
  // Stays 0 for a sender not heard from before, so its first serial must be at least 1.
  uint64_t taken = 0;
  for (const BoardStandings& b : state.boards)
    if (b.address == packet.from) taken = b.serial;
  // After serial 7, another 7 is refused and 8 or 12 is taken; gaps are allowed.
  if (packet.serial <= taken)
    return refuse("serial " + std::to_string(packet.serial) + " is not above " +
                  std::to_string(taken) + ", the last taken from " + from);
  return Verdict{};
}

namespace {

// Turns the table to `month`: each board's standings are held (a board without any keeps what
// it held), and those it held of `month` come back; a board that holds none of it starts the
// month empty.
void turn_table(LeagueState& state, const std::string& month) {
  // A board with standings of 2024-05 that holds 2024-04 is turned to 2024-06: the swap puts 05
  // into held and 04 into the current place, where it is then emptied. Turned back to 2024-05, the
  // board finds 05 in held, and the swap brings it back.
  for (BoardStandings& b : state.boards) {
    if (b.month == month) continue;
    // A board with nothing current is swapped only when what it holds is wanted; otherwise its
    // empty standings would push out the held ones.
    if (b.month != "-" || b.held_month == month) {
      std::swap(b.month, b.held_month);
      std::swap(b.computer, b.held_computer);
      std::swap(b.players, b.held_players);
    }
    // After the swap the current place has either the month asked for, which stays, or an older
    // set, which is dropped below.
    if (b.month == month) continue;
    b.month = "-";
    b.computer = 0;
    b.players.clear();
  }
  state.month = month;
  // Counted even when no board had standings, because the month itself is part of what is sent.
  ++state.version;
}

}  // namespace

bool start_month(LeagueState& state, const std::string& month) {
  // The same month gives false and changes nothing, so this may be called before each merge.
  if (state.month != "-" && month <= state.month) return false;
  turn_table(state, month);
  return true;
}

bool turn_back_to_clock(LeagueState& state, const std::string& month) {
  // Strictly later only: a table of the clock's own month or an earlier one stays as it is.
  if (state.month == "-" || state.month <= month) return false;
  turn_table(state, month);
  return true;
}

namespace {

// Finds the board or adds it at its place by address. The search needs `boards` sorted, which
// holds for a state read back because state_text writes them in this order. The reference lasts
// until the next board is added.
BoardStandings& board_of(LeagueState& state, const FtnAddress& address) {
  if (BoardStandings* b = state.board(address)) return *b;
  BoardStandings b;
  b.address = address;
  // Needed because the field starts as an empty text, while the other code tests for "-" and
  // parse_state would not read a missing month.
  b.month = "-";
  auto at =
      std::lower_bound(state.boards.begin(), state.boards.end(), address,
                       [](const BoardStandings& x, const FtnAddress& a) { return x.address < a; });
  return *state.boards.insert(at, b);
}

void replace_standings(LeagueState& state, BoardStandings& b, const std::string& month,
                       double computer, std::vector<LeaguePlayer> players) {
  // Equal standings leave the version alone. The players are compared in order, so the same ones
  // in another order count as a change.
  if (b.month == month && b.computer == computer && b.players == players) return;
  b.month = month;
  b.computer = computer;
  b.players = std::move(players);
  ++state.version;
}

}  // namespace

bool already_taken(const LeagueState& state, const FtnAddress& from, const TakenPacket& packet) {
  // Serial and checksum must both match: a different file under the same serial is not taken for
  // this one.
  for (const BoardStandings& b : state.boards)
    if (b.address == from)
      return std::find(b.taken.begin(), b.taken.end(), packet) != b.taken.end();
  return false;
}

void remember_taken(LeagueState& state, const FtnAddress& from, const TakenPacket& packet) {
  // May add the sender, with serial 0 and no standings, which leaves check_packet free to take its
  // first packet.
  std::vector<TakenPacket>& taken = board_of(state, from).taken;
  taken.push_back(packet);
  // With 17 noted, the first one goes and 16 stay. The size test also keeps end() - taken_kept
  // from pointing before the start.
  if (taken.size() > taken_kept) taken.erase(taken.begin(), taken.end() - taken_kept);
}

void take_packet(LeagueState& state, Packet packet, const std::string& heard) {
  // Must come before the standings are replaced: turning the month moves the sender's old ones to
  // held, where otherwise they would be overwritten and lost.
  start_month(state, packet.month);
  BoardStandings& b = board_of(state, packet.from);
  // Noted even when the standings turn out to be the same, so that the serial can't be used again.
  b.serial = packet.serial;
  b.heard = heard;
  if (packet.kind == PacketKind::standings) {
    replace_standings(state, b, packet.month, packet.computer, std::move(packet.players));
  } else {
    // The table replaces the old one whole. The sender's entry in `boards` serves here for its
    // serial and the time it was heard, and its players stay empty.
    state.table = LeagueTable{packet.month, std::move(packet.boards), std::move(packet.players)};
  }
}

void take_own_standings(LeagueState& state, const FtnAddress& hub, const std::string& month,
                        double computer, std::vector<LeaguePlayer> players,
                        const std::string& heard) {
  start_month(state, month);
  // The hub gets an entry like a member's, but its serial is left alone since no packet brought
  // these standings.
  BoardStandings& b = board_of(state, hub);
  b.heard = heard;
  replace_standings(state, b, month, computer, std::move(players));
}

LeagueTable rank_league(const LeagueState& state, const LeagueSettings& settings) {
  LeagueTable table;
  table.month = state.month;
  size_t players = 0;
  for (const BoardStandings& b : state.boards) players += b.players.size();
  table.players.reserve(players);
  for (const BoardStandings& b : state.boards) {
    // Leaves out boards with no standings this month, whose month is "-".
    if (b.month != state.month) continue;
    std::string name;
    // The settings refuse a member line for the hub itself, so its name must come from
    // settings.board. Names are taken from the settings at each ranking, not from the state.
    if (b.address == settings.address && settings.is_hub()) {
      name = settings.board;
    } else if (const LeagueMember* m = settings.member(b.address)) {
      name = m->board;
    } else {
      continue;  // no longer a member
    }
    // The three zeros are wins, losses and score, summed from the players in the loop below.
    TableBoard row{b.address, name, b.heard, static_cast<double>(b.players.size()),
                   0,         0,    0,       b.computer};
    for (const LeaguePlayer& p : b.players) {
      row.wins += p.wins;
      row.losses += p.losses;
      row.score += p.score;
      table.players.push_back(p);
    }
    table.boards.push_back(row);
  }
  // Any stable sort ranks as the monthly scoreboard does; boards ranked the same way.
  std::stable_sort(table.players.begin(), table.players.end(),
                   [](const LeaguePlayer& a, const LeaguePlayer& b) {
                     // Players that rank equal keep the order they were added in: by their board's
                     // address, then as their board listed them.
                     return ranks_above(a.score, a.losses, b.score, b.losses);
                   });
  // Cut after sorting, so the best stay. The boards' totals were summed before and still count the
  // players who drop out here.
  if (table.players.size() > scoreboard_ranks) table.players.resize(scoreboard_ranks);
  std::stable_sort(table.boards.begin(), table.boards.end(),
                   [](const TableBoard& a, const TableBoard& b) {
                     return ranks_above(a.score, a.losses, b.score, b.losses);
                   });
  return table;
}

// The hub ranks afresh at each call, while a member gets a copy of the table as it came.
LeagueTable league_table(const LeagueState& state, const LeagueSettings& settings) {
  return settings.is_hub() ? rank_league(state, settings) : state.table;
}

std::string league_table_text(const LeagueTable& table, const std::string& league) {
  // "2024-05" gives 5. The "-" of a table not yet started gives 0, and stoi, which would throw on
  // a text without digits, is not reached.
  int month_number = table.month.size() == 7 ? std::stoi(table.month.substr(5)) : 0;
  const std::string month = month_name(month_number);
  // Long league names are cut in the titles.
  const std::string title = league.substr(0, 30);
  const std::string dashes(79, '-');
  auto heading = [](const std::string& name, const std::string& column) {
    std::string h = "Rank  " + cell(name, 22) + "  " + cell(column, 10) + "  ";
    // The parts before add up to 42 characters, cut to 41; with the 38 of the fixed titles the
    // heading is 79 wide, like the dashes.
    return h.substr(0, 41) + "Games  Wins  Losses  Win %       Score";
  };
  std::string text;
  auto line = [&text](const std::string& s) { text += s + "\r\n"; };

  auto board_name = [&](const FtnAddress& a) {
    for (const TableBoard& b : table.boards)
      if (b.address == a) return b.name;
    // A player whose board is not in the table is shown with its address instead of a name.
    return address_text(a);
  };

  line("");
  line("* " + title + ": Dravons and Slingards League for the Month of " + month + " *");
  line("");
  line(heading("Name", "Board"));
  line(dashes);
  double rank = 0;
  double total_wins = 0, total_losses = 0, total_score = 0, computer = 0;
  for (const LeaguePlayer& p : table.players)
    line(league_row(++rank, p.name, board_name(p.board), p.wins, p.losses, p.score));
  line(dashes);
  line("");
  line("* " + title + ": Boards of the League for the Month of " + month + " *");
  line("");
  line(heading("Board", "Players"));
  line(dashes);
  rank = 0;
  for (const TableBoard& b : table.boards) {
    std::string players = whole_text(b.players);
    // Sets the number flush right under the 7 letters of "Players": "12" gets five blanks before
    // it. The test keeps the unsigned subtraction from wrapping round on a longer number.
    players.insert(0, players.size() < 7 ? 7 - players.size() : 0, ' ');
    line(league_row(++rank, b.name, players, b.wins, b.losses, b.score));
    total_wins += b.wins;
    total_losses += b.losses;
    total_score += b.score;
    computer += b.computer;
  }
  line(dashes);
  line("");
  line("* " + title + ": Total Score for the Month of " + month + " *");
  line("");
  line(heading("Name", ""));
  line(dashes);
  // King Computer's row counts the games he won, as the monthly scoreboard's does.
  bool computer_first = computer >= total_score;
  // The totals are passed crosswise: if the users won 30 games and lost 12, his row shows 12 wins
  // and 30 losses.
  std::string computer_row = league_row(computer_first ? 1 : 2, "King Computer", "All boards",
                                        total_losses, total_wins, computer);
  std::string users_row = league_row(computer_first ? 2 : 1, "All Users    ", "All boards",
                                     total_wins, total_losses, total_score);
  line(computer_first ? computer_row : users_row);
  line(computer_first ? users_row : computer_row);
  line(dashes);
  return text;
}

}  // namespace dvs
