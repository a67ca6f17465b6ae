// `dvs --check DROPFILE`: for the sysop setting the door up. Runs the door's own start-up on a
// machine that looks and never touches, and says what it read and found, one item a line, and
// whether the door would start for this caller.
#pragma once

#include <string>

#include "host/options.h"

namespace dvs {

// Checks the set-up the options describe, from the working folder, and writes the report.
// Returns 0 when the door would start, 1 when something would stop it (the report's last line
// says what). Writes no record file, opens no caller's line for writing and sends no byte.
int check_main(const DoorOptions& options);

// The same with the report handed back instead of written to standard output.
int check_set_up(const DoorOptions& options, std::string& report);

}  // namespace dvs
