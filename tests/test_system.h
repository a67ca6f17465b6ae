// What the unit tests ask of the system they run on, the same way on each: a fresh temporary
// folder, the environment and the shell (tests/posix/test_system.cpp,
// tests/windows/test_system.cpp).
#pragma once

#include <filesystem>
#include <string>

namespace dvs::testing {

// A new empty folder under the system's temporary folder, named `prefix` and something unique.
std::filesystem::path new_temp_folder(const std::string& prefix);

void set_environment(const std::string& name, const std::string& value);
void unset_environment(const std::string& name);

// Runs a command line through the system's shell (sh; cmd on Windows) and gives its exit status,
// or -1 when it did not exit (a POSIX signal) or could not be run.
int run_shell_command(const std::string& command);

}  // namespace dvs::testing
