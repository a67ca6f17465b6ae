// The door server on Windows: not there. It is started by systemd's or xinetd's listener for
// each RLogin caller; a Windows board sends its callers to a Linux door server, or runs dvs.exe
// as a door of its own.
#include <cstdio>

#include "host/control.h"
#include "server/door_server.h"

namespace dvs {

int rlogin_main(const DoorOptions&) {
  std::fprintf(stderr, "dvs: --rlogin runs on Linux only\n");
  return exit_status::usage;
}

int rlogin_check_main(const DoorOptions& options) {
  return rlogin_main(options);
}

}  // namespace dvs
