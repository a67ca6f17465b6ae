// The league's settings: DVS-league.cfg in the records folder. Without that file there is no
// league and nothing of it runs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "league/address.h"
#include "records/statistics.h"

namespace dvs {

// The most member boards a hub takes: with the hub, as many boards as a league table lists.
constexpr size_t max_members = max_league_boards - 1;

struct LeagueMember {
  FtnAddress address;
  std::string board;
};

struct LeagueSettings {
  FtnAddress address;    // this board
  std::string board;     // this board's name
  std::string league;    // the league's name, the same on every board
  FtnAddress hub;        // the board that merges the league's standings
  std::string outbound;  // the mailer's outbound of its default zone (an absolute path)
  std::string inbound;   // the mailer's secure inbound (an absolute path)
  int zone = 0;          // the mailer's default zone
  std::vector<LeagueMember> members;  // on the hub: every member board

  bool is_hub() const { return address == hub; }
  const LeagueMember* member(const FtnAddress& address) const;
};

// What reading the settings gave: no file (no league), the settings, or the one line that
// says which line is wrong and why ("DVS-league.cfg line 3: hub is not an address ...").
struct SettingsRead {
  bool present = false;
  std::optional<LeagueSettings> settings;
  std::string error;
};

// Reads DVS-league.cfg from the working folder.
SettingsRead read_league_settings();

// The same on the file's text.
SettingsRead parse_league_settings(const std::string& text);

}  // namespace dvs
