// The door's command line: a few `--` options in front of the one argument the door has always
// taken ("/L" or the drop file's path).
#pragma once

#include <string>

namespace dvs {

struct DoorOptions {
  std::string argument;  // what follows the options, joined with single blanks
  bool stdio = false;    // --stdio: the caller is on stdin/stdout
  int socket_fd = -1;    // --socket FD: the caller on an inherited socket, telnet assumed
  std::string device;    // --device PATH: the serial device for COM1-COM4
  bool utf8 = false;     // --utf8: the caller gets UTF-8 in place of CP437
  bool help = false;     // --help
  bool watch = false;    // --watch [ID]: list the running doors, or attach to one
  std::string watch_id;
};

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

}  // namespace dvs
