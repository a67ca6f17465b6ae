// What a board holds of its league (DVS-league.dat): on the hub every board's standings for
// the month, on a member the hub's league table; on both the serials taken from each sender
// and what was last sent to each receiver. And the merge: which packet is taken, which waits
// and which is refused, and what taking it changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "league/packet.h"
#include "league/settings.h"

namespace dvs {

// A packet taken: its serial and the CRC-32 of the whole file as it came.
struct TakenPacket {
  uint64_t serial = 0;
  uint32_t crc = 0;
  bool operator==(const TakenPacket&) const = default;
};

// How many of the last packets taken from a board are known by their bytes: a toss stopped
// between writing the state and removing them finds them again.
constexpr size_t taken_kept = 16;

// A board this one takes packets from, with its standings for `month` (on the hub).
struct BoardStandings {
  FtnAddress address;
  uint64_t serial = 0;             // the last serial taken from it
  std::vector<TakenPacket> taken;  // the last ones taken, oldest first
  std::string heard;               // when that was, "-" for never
  std::string month;               // of its standings below; "-" when it has none this month
  double computer = 0;
  std::vector<LeaguePlayer> players;
  // Its standings of the month the table showed before this one, held until the table turns
  // back to that month (a clock that was ahead, mended) or on to the next.
  std::string held_month = "-";
  double held_computer = 0;
  std::vector<LeaguePlayer> held_players;
};

// What was last queued for a board this one sends to.
struct Receiver {
  FtnAddress address;
  uint64_t version = 0;  // of the table (or of this board's standings) queued
  std::string pending;   // the packet's file in the outbound, until the mailer has sent it
};

// The league table: the first 500 players of the league ranked as the monthly scoreboard ranks
// them, and the boards ranked by their players' total score.
struct LeagueTable {
  std::string month = "-";  // before the first
  std::vector<TableBoard> boards;
  std::vector<LeaguePlayer> players;
};

struct LeagueState {
  std::string month = "-";  // the table's
  uint64_t version = 0;     // grows with every change of what this board sends
  uint64_t sent = 0;        // the serial of the last packet this board wrote
  std::vector<Receiver> receivers;
  std::vector<BoardStandings> boards;
  LeagueTable table;  // on a member: the hub's table as last taken

  BoardStandings* board(const FtnAddress& address);
  Receiver& receiver(const FtnAddress& address);
};

std::string state_text(const LeagueState& state);
// False with the line and why when the file does not read: it is this program's own, and a
// board's serial lost would let an old packet in again, so nothing of it is guessed.
bool parse_state(const std::string& text, LeagueState& state, std::string& why);

// What to do with a packet that reads.
struct Verdict {
  enum class Kind { take, wait, refuse } kind = Kind::take;
  std::string why;
};

// Checks a packet against the settings and what this board holds: the league, the receiver,
// the sender (a configured member on the hub, the hub on a member, and the one the mailer
// authenticated when `authenticated` is given), the kind, the month (one before the table's is
// refused, one after `this_month` waits) and the serial (it must be above the last taken).
Verdict check_packet(const LeagueSettings& settings, const LeagueState& state, const Packet& packet,
                     const std::string& this_month, const std::optional<FtnAddress>& authenticated);

// Starts the table of `month` when it is later than the table's: every board's standings are
// emptied (those of the month before are held), the serials and when each was heard are kept.
// True when the month changed.
bool start_month(LeagueState& state, const std::string& month);

// Whether this very packet (its serial and the checksum of its bytes) was taken from `from`
// already; and the note that it was, kept with the last `taken_kept` of its sender.
bool already_taken(const LeagueState& state, const FtnAddress& from, const TakenPacket& packet);
void remember_taken(LeagueState& state, const FtnAddress& from, const TakenPacket& packet);
// A table of a month later than the clock's `month` was started by a clock that was ahead: it
// is not the month to merge into. Turns the table back to `month`, with the standings of it
// that each board held, so that the standings of the clock's month are taken again and none
// taken before are lost; the standings of the later month are held in turn. True when it did.
bool turn_back_to_clock(LeagueState& state, const std::string& month);

// Takes a packet that check_packet let in: on the hub the board's standings replace its
// earlier ones, on a member the table replaces the earlier one. Starts its month first.
void take_packet(LeagueState& state, Packet packet, const std::string& heard);

// The hub's own standings, taken as a member's are but without a packet.
void take_own_standings(LeagueState& state, const FtnAddress& hub, const std::string& month,
                        double computer, std::vector<LeaguePlayer> players,
                        const std::string& heard);

// The league table of the hub's standings.
LeagueTable rank_league(const LeagueState& state, const LeagueSettings& settings);

// The table this board shows: on the hub ranked from its standings, on a member the one taken.
LeagueTable league_table(const LeagueState& state, const LeagueSettings& settings);

// DVS-league.asc: the layout of the monthly scoreboard with a board column.
std::string league_table_text(const LeagueTable& table, const std::string& league);

}  // namespace dvs
