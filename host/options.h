// The door's command line: a few `--` options in front of the one argument the door has always
// taken ("/L" or the drop file's path).
#pragma once

#include <string>
#include <vector>

namespace dvs {

// `dvs --league send|toss|status ...`: the league across boards, run by the sysop, cron or
// the mailer; no caller.
struct LeagueOptions {
  std::string command;             // "send", "toss" or "status"
  std::string records;             // --records DIR: the records folder (else the working one)
  std::string from;                // --from ADDRESS: whom the mailer's session was with
  int protected_session = -1;      // --protected 1|0: whether it had a password; -1 not said
  std::vector<std::string> files;  // toss: the packets named (else the secure inbound's)
};

struct DoorOptions {
  std::string argument;  // what follows the options, joined with single blanks
  bool stdio = false;    // --stdio: the caller is on stdin/stdout
  int socket_fd = -1;    // --socket FD: the caller on an inherited socket, telnet assumed
  std::string device;    // --device PATH: the serial device for COM1-COM4
  bool utf8 = false;     // --utf8: the caller gets UTF-8 in place of CP437
  bool alias = false;    // --alias: the caller's handle is the name the game uses
  bool help = false;     // --help
  bool watch = false;    // --watch [ID]: list the running doors, or attach to one
  std::string watch_id;
  bool check = false;    // --check: say what the door would do with the drop file, and stop
  bool version = false;  // --version
  std::string bulletin;  // --bulletin FORMAT [FILE]: the month's scores as a bulletin
  bool rlogin = false;   // --rlogin: the door server, a caller over RLogin on stdin/stdout
  std::string records;   // --records DIR (with --rlogin): the records folder, else the working one
  bool league = false;   // --league COMMAND, which stands first
  LeagueOptions league_options;
};

// The formats `dvs --bulletin` writes.
constexpr const char* bulletin_formats[] = {"ansi", "text", "html"};

// The parsed command line, or the one line to write on stderr and the exit status (usage).
struct ParsedOptions {
  bool ok = false;
  DoorOptions options;
  std::string error;
  int status = 0;
};

ParsedOptions parse_options(int argc, const char* const* argv);

// What `dvs --help` prints.
std::string usage_text();

// What `dvs --version` prints: the program's name and version and the machine it was built for
// (Debian's name for it: amd64, arm64, armhf; win64 for Windows), one line.
std::string version_text();
const char* built_for();

}  // namespace dvs
