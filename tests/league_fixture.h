// Tests of the league on the in-memory machine: a hub 21:1/100 and its members 21:1/101 and
// 21:1/102, their settings, packets made to order, and the commands run as cron or the mailer
// would run them.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "host/lines.h"
#include "league/commands.h"
#include "league/packet.h"
#include "league/settings.h"
#include "league/standings.h"
#include "records/files.h"
#include "tests/fixture.h"

namespace dvs::testing {

inline const FtnAddress hub_address{21, 1, 100};
inline const FtnAddress kastle_address{21, 1, 101};
inline const FtnAddress moat_address{21, 1, 102};

inline std::string hub_settings_text() {
  return "; the league's hub\r\n"
         "address  21:1/100\r\n"
         "board    Hub BBS\r\n"
         "league   Dravon Kingdoms\r\n"
         "hub      21:1/100\r\n"
         "outbound /ftn/outb   ; binkd's\r\n"
         "inbound  /ftn/inb\r\n"
         "zone     21\r\n"
         "member   21:1/101 Kastle BBS\r\n"
         "member   21:1/102 Moat BBS\r\n";
}

inline std::string member_settings_text(const std::string& address = "21:1/101",
                                        const std::string& board = "Kastle BBS") {
  return "address  " + address + "\r\nboard    " + board +
         "\r\nleague   Dravon Kingdoms\r\nhub      21:1/100\r\noutbound /ftn/outb\r\n"
         "inbound  /ftn/inb\r\n";
}

// A member's standings for the hub.
inline Packet standings(const FtnAddress& from, uint64_t serial,
                        std::vector<LeaguePlayer> players = {},
                        const std::string& month = "2026-12") {
  Packet p;
  p.kind = PacketKind::standings;
  p.league = "Dravon Kingdoms";
  p.from = from;
  p.to = hub_address;
  p.board = "Some BBS";
  p.month = month;
  p.serial = serial;
  p.computer = 500;
  p.players = std::move(players);
  for (LeaguePlayer& player : p.players) player.board = from;
  return p;
}

inline LeaguePlayer player(const std::string& name, double wins, double losses, double score) {
  return LeaguePlayer{{}, name, wins, losses, score};
}

class LeagueTest : public DoorTest {
 protected:
  MemoryFiles& files() { return fake->fake_files(); }
  // A file to write; `text` reads one, empty when it is missing.
  std::string& file(const std::string& name) { return files().folder[name]; }
  std::string text(const std::string& name) {
    return exists(name) ? files().folder[name] : std::string();
  }
  bool exists(const std::string& name) { return files().exists(name); }

  void be_hub() { file(record_files::league_settings) = hub_settings_text(); }
  void be_member() { file(record_files::league_settings) = member_settings_text(); }

  // A packet left in the inbound by the mailer.
  std::string deliver(const Packet& p, const std::string& name = "") {
    std::string path = "/ftn/inb/" + (name.empty() ? packet_file_name(p.from, p.serial) : name);
    file(path) = packet_text(p);
    return path;
  }

  LeagueReport run(const std::string& command, std::vector<std::string> packets = {},
                   const std::string& from = "", int protected_session = -1) {
    LeagueOptions options;
    options.command = command;
    options.files = std::move(packets);
    options.from = from;
    options.protected_session = protected_session;
    return run_league_command(options);
  }

  LeagueState state() {
    LeagueState s;
    std::string why;
    EXPECT_TRUE(parse_state(file(record_files::league_state), s, why)) << why;
    return s;
  }

  // The names in a folder of the in-memory disk ("/ftn/inb"), sorted.
  std::vector<std::string> in_folder(const std::string& folder) {
    std::vector<std::string> names;
    files().list(folder, names);
    std::sort(names.begin(), names.end());
    return names;
  }

  // The packets queued in a flow file, read back.
  std::vector<Packet> queued(const std::string& flow) {
    std::vector<Packet> packets;
    for (const std::string& line : split_lines(text(flow))) {
      EXPECT_EQ(line.substr(0, 1), "^") << line;
      PacketRead read = read_packet(text(line.substr(1)));
      EXPECT_TRUE(read.ok) << line << ": " << read.error;
      packets.push_back(read.packet);
    }
    return packets;
  }
};

}  // namespace dvs::testing
