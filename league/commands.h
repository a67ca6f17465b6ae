// The league's commands, for the sysop, cron and the mailer: dvs --league send|toss|status.
// They run with no caller, in the records folder, under the records' lock where they change
// anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/options.h"
#include "league/address.h"

namespace dvs {

// How long a command waits for a node's busy flag (the mailer in a session with it) and, in
// all, for the flags of every member the hub sends to.
constexpr double busy_flag_patience = 30;

// What a command did: its exit status, the lines for stdout and the lines for stderr.
struct LeagueReport {
  int status = 0;
  std::vector<std::string> said;
  std::vector<std::string> problems;
};

// Runs one command on the installed platform, in the working folder.
LeagueReport run_league_command(const LeagueOptions& options);

// `dvs --league ...` from main: goes to the records folder, runs the command on the real
// machine and prints what it did. Returns the exit status.
int league_main(LeagueOptions options);

// The name of a packet a board writes: "dvs-21-1-101-17.dvl" (its address and serial).
std::string packet_file_name(const FtnAddress& from, uint64_t serial);

}  // namespace dvs
