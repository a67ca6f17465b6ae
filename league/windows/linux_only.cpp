// The league on Windows: not there. Its packets travel through binkd's folders and flow files,
// as the Linux boards' mailer keeps them; a Windows board joins a league through a Linux one.
#include <cstdio>

#include "host/control.h"
#include "league/commands.h"

namespace dvs {

int league_main(LeagueOptions) {
  std::fprintf(stderr, "dvs: --league runs on Linux only\n");
  return exit_status::usage;
}

}  // namespace dvs
