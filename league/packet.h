// The packets boards of a league exchange through their mailers: plain text, CR LF lines,
// closed by a CRC-32 of everything before the last line. A member sends the hub its standings
// for the month; the hub sends each member the league table. The README describes the format
// for other programs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/platform/platform.h"
#include "league/address.h"

namespace dvs {

// A packet larger than this, or with more rows of one kind, is refused whole.
constexpr size_t max_packet_size = 256 * 1024;
constexpr size_t max_packet_rows = 500;
// Serial numbers stay within what a double counts exactly.
constexpr uint64_t max_serial = (uint64_t{1} << 53) - 1;

// The first line of every packet: the format's name and version.
constexpr const char* packet_format = "DVS-LEAGUE 1";

enum class PacketKind { standings, table };

// A player of a board in the league, with the board's address.
struct LeaguePlayer {
  FtnAddress board;
  std::string name;
  double wins = 0;
  double losses = 0;
  double score = 0;
  bool operator==(const LeaguePlayer&) const = default;
};

// A board's line of the league table: its players' totals and King Computer's points there.
struct TableBoard {
  FtnAddress address;
  std::string name;
  std::string heard;  // when the hub last heard from it, "2026-12-16T18:02:25", or "-"
  double players = 0;
  double wins = 0;
  double losses = 0;
  double score = 0;
  double computer = 0;
};

struct Packet {
  PacketKind kind = PacketKind::standings;
  std::string league;
  FtnAddress from;
  FtnAddress to;
  std::string board;  // the sender's board
  std::string month;  // "2026-12"
  uint64_t serial = 0;
  double computer = 0;                // standings: King Computer's points this month
  std::vector<TableBoard> boards;     // table: the boards, ranked
  std::vector<LeaguePlayer> players;  // standings: the board's players; table: the league's
};

// The packet's bytes, its checksum line last.
std::string packet_text(const Packet& packet);
// The same with its rows (its member and player lines) written already: one table sent to
// many members is written once.
std::string packet_rows(const Packet& packet);
std::string packet_text(const Packet& packet, std::string_view rows);

struct PacketRead {
  bool ok = false;
  Packet packet;
  std::string error;  // why it was refused: "wrong checksum", "line 7: ..."
};

// Reads a packet: the size, the checksum and every line checked; names cleaned as drop-file
// names are, numbers bounded as the record files bound them. Anything wrong refuses it whole.
PacketRead read_packet(std::string_view bytes);

// The CRC-32 (as zip and PNG use) of the bytes.
uint32_t crc32_of(std::string_view bytes);

// A month as packets and the league's state write it: "2026-12". Months so written compare
// in time order as texts.
std::string month_text(const Date& date);
bool is_month_text(std::string_view text);

// A moment as the league writes it: "2026-12-16T18:02:25".
std::string moment_text(const Date& date, double seconds);
bool is_moment_text(std::string_view text);

// Whole numbers and names as packets and the state write them.
std::string whole_text(double value);

// Splits `text` at single blanks into `count` fields and the rest (a name, which may hold
// blanks). False when there are fewer.
bool split_fields(std::string_view text, size_t count, std::vector<std::string_view>& fields,
                  std::string_view& rest);

// A player's line after its keyword: "21:1/101 3 1 912 Ann Lee". False, with why, when it
// does not read.
bool read_player_fields(std::string_view text, LeaguePlayer& player, std::string& why);
std::string player_fields(const LeaguePlayer& player);
// A board's line of a table after its keyword:
// "21:1/101 2026-12-16T18:02:25 12 3 30 27000 51000 Kastle BBS".
bool read_board_fields(std::string_view text, TableBoard& board, std::string& why);
std::string board_fields(const TableBoard& board);

// A name cleaned as drop-file names are; false when nothing is left.
bool read_name(std::string_view text, std::string& name);

}  // namespace dvs
