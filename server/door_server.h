// `dvs --rlogin`: the door server. The caller's connection is stdin and stdout, as inetd,
// xinetd or a systemd socket with Accept=yes hands it; the RLogin start-up says who he is and
// which board sent him, DVS-server.cfg whether that board may, and the visit then runs as for
// any caller on a socket, on a node of its own.
#pragma once

#include <string>

#include "host/options.h"

namespace dvs {

// The whole door server for one connection; the exit status. A refused caller gets a NUL, one
// line of reason and the connection closed, and DVS.LOG one line; that is a refusal done, and
// the status is 0.
int rlogin_main(const DoorOptions& options);

// `dvs --rlogin --check`: the boards, the nodes and whether the door server could take callers,
// on stdout; writes nothing. 0 when it could, 1 with the first thing that would stop it.
int rlogin_check_main(const DoorOptions& options);
// The same report as text.
int rlogin_check(std::string& report);

}  // namespace dvs
